#pragma once
// Where the HTML help opens for a topic. A topic is "<help file>[::/<page>]"
// as the windows name it ("…/Lang/En/help.chm::/crossfades.htm"); the help
// file is read as its HTML form ("help.chm" -> "help.html"), and a language
// folder without one falls back to the English help ("../En/"). The page
// opens as an anchor of the help ("help.html#crossfades"), or as a file of
// its own when one lies beside the help. ShowHelpFile (kx_files.h) opens
// the address. Any thread.

#include <QtCore/QString>

namespace kx {

// The HTML file a help file name stands for.
QString HelpDocumentPath(const QString& helpFile);
// The file:// address the topic opens at; empty when no help file is there.
QString HelpTopicUrl(const QString& topic);

// A window whose F1 opens a topic of its own (not the program's general
// one) names the page ("setting_up_pfl.htm") in this property.
inline constexpr const char* kHelpTopicProperty = "helpTopic";
// The topic of the pre-listen windows and their device warning.
inline constexpr const char* kPrelistenHelpTopic = "setting_up_pfl.htm";

} // namespace kx
