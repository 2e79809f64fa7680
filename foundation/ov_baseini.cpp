/*
 * Ties two settings objects to their files in the data folder; reading base.ini first runs the
 * backup restore, while reports.ini is read directly.
 */
#include "foundation/ov_baseini.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "toolkit/kx_safefile.h"

namespace kx {

QString TBaseIni::FileName() {
    return DataFolder() + QLatin1String(kFileName);
}

TSettingsSource TBaseIni::Read(bool raiseOnFailure) {
    const QString fn = FileName();
    RestoreFromBackup(fn, raiseOnFailure);
    return ReadSettingsFile(*this, fn);
}

bool TBaseIni::Save() {
    return SaveSettingsFile(*this, FileName(), QLatin1String(kFileName), false);
}

QString TBaseIni::AUDaysShown() const {
    // Days missing from a short or empty value count as on: "010" is shown as "0101111".
    // Characters after the seventh are dropped.
    QString days = AUDays().left(7);
    while (days.size() < 7)
        days += u'1';
    return days;
}

QString TReportsIni::FileName() {
    return DataFolder() + QLatin1String(kFileName);
}

TSettingsSource TReportsIni::Read() {
    return ReadSettingsFile(*this, FileName());
}

bool TReportsIni::Save() {
    return SaveSettingsFile(*this, FileName(), QLatin1String(kFileName), false);
}

} // namespace kx
