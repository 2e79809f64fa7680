#pragma once
// Shared pieces of the settings-object tests: fixture files, a scratch data
// folder, a reporter that records messages, and a mutator that gives every
// stored key of an object a value other than its initial one.

#include "foundation/BaseType.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settypes.h"
#include "tests/support/kx_sourcepath.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

namespace kx::test {

inline QString FixturePath(const QString& name) {
    return kx::test::SourceFolder(__FILE__) + QStringLiteral("/fixtures/") + name;
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The text file of an object as the settings save writes it.
inline QByteArray TextOf(const TKxComponent& c, const QString& scratch) {
    SaveComponentToTextFile(c, scratch);
    return ReadBytes(scratch);
}

// Records reported file problems for one test.
class TRecordedReports {
public:
    TRecordedReports() {
        FPrevious = SetFileReporter([this](TFileReportKind, const QString& caption, const QString& text) {
            Texts << caption + QStringLiteral(": ") + text;
        });
    }
    ~TRecordedReports() { SetFileReporter(FPrevious); }
    QStringList Texts;

private:
    TFileReporter FPrevious;
};

template <class E> bool MutateEnum(TPropBase* p, int count) {
    if (auto* e = dynamic_cast<TEnumProp<E>*>(p)) {
        *e = E((int(e->Get()) + 1) % count);
        return true;
    }
    return false;
}

// Gives every stored key a value other than the one it has: booleans flip,
// numbers and colours move, texts and lists grow, enumerations step on, and
// every collection gets one more item whose keys are changed too.
inline void MutateAll(TKxPersistent& object) {
    for (TPropBase* p : object.Props()) {
        if (!p->IsStored()) continue;
        if (auto* b = dynamic_cast<TBoolProp*>(p))
            *b = !b->Get();
        else if (auto* i = dynamic_cast<TIntProp*>(p))
            *i = i->Get() + 7;
        else if (auto* c = dynamic_cast<TCardinalProp*>(p))
            *c = c->Get() + 7;
        else if (auto* d = dynamic_cast<TFloatProp*>(p))
            *d = d->Get() + 1.5;
        else if (auto* s = dynamic_cast<TSingleProp*>(p))
            *s = s->Get() + 1.5f;
        else if (auto* t = dynamic_cast<TStrProp*>(p))
            *t = t->Get() + QStringLiteral("x'é");
        else if (auto* n = dynamic_cast<TIdentIntProp*>(p))
            *n = n->Get() + 1;
        else if (auto* l = dynamic_cast<TStringsProp*>(p))
            l->Strings() << QStringLiteral("line");
        else if (auto* st = dynamic_cast<TSetProp<TFontStyle>*>(p))
            st->Include(fsItalic);
        else if (auto* o = dynamic_cast<TObjectPropBase*>(p)) {
            TKxPersistent& inner = o->Object();
            if (auto* coll = dynamic_cast<TKxCollection*>(&inner)) {
                coll->AddItem();
                for (int k = 0; k < coll->Count(); ++k)
                    MutateAll(coll->ItemAt(k));
            } else {
                MutateAll(inner);
            }
        } else if (!MutateEnum<TNPVisMode>(p, 3) && !MutateEnum<TAddInfoStorageType>(p, 4) &&
                   !MutateEnum<TOutputDevType>(p, 3) && !MutateEnum<TDSPType>(p, 2) &&
                   !MutateEnum<TPluginType>(p, 3) && !MutateEnum<TPluginState>(p, 2) &&
                   !MutateEnum<TIntDSPKind>(p, 2) && !MutateEnum<TAJConditionField>(p, 4) &&
                   !MutateEnum<TAJConditionRule>(p, 6) && !MutateEnum<TAJPosType>(p, 2) &&
                   !MutateEnum<TAJPosSpecial>(p, 3) && !MutateEnum<TFontPitch>(p, 3) &&
                   !MutateEnum<TFontQuality>(p, 7)) {
            ADD_FAILURE() << "no mutation for key " << p->Name();
        }
    }
}

// Names of the stored keys of an object that its text does not name.
inline QStringList KeysMissingFrom(const TKxPersistent& object, const QByteArray& text) {
    QStringList missing;
    const QString t = QString::fromUtf8(text);
    for (const TPropBase* p : object.Props()) {
        if (!p->IsStored()) continue;
        const QString name = QString::fromUtf8(p->Name());
        if (!t.contains(QStringLiteral("\r\n  ") + name + u' ') &&
            !t.contains(QStringLiteral("\r\n  ") + name + u'.'))
            missing << name;
    }
    return missing;
}

} // namespace kx::test
