#include "toolkit/kx_rtf.h"

#include "platform/system/kx_codepage.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <QtGui/QColor>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace kx {

bool IsRtf(const QByteArray& text) {
    return text.trimmed().startsWith("{\\rtf");
}

bool IsRtf(const QString& text) {
    return text.trimmed().startsWith(QLatin1String("{\\rtf"));
}

namespace {

// ---------------------------------------------------------------- reading

// The code page of a font's character set (\fcharsetN).
QByteArray CharsetCodePage(int charset) {
    switch (charset) {
    case 128:
        return "windows-932";
    case 129:
        return "windows-949";
    case 134:
        return "windows-936";
    case 136:
        return "windows-950";
    case 161:
        return "windows-1253";
    case 162:
        return "windows-1254";
    case 163:
        return "windows-1258";
    case 177:
        return "windows-1255";
    case 178:
        return "windows-1256";
    case 186:
        return "windows-1257";
    case 204:
        return "windows-1251";
    case 222:
        return "windows-874";
    case 238:
        return "windows-1250";
    default:
        return {}; // ANSI, default and symbol: the document's code page
    }
}

// Where the bytes of the current group go: Text ends up in the document, FontTable and ColorTable
// fill the tables, Pn is watched only for its bullet word, and Skip is dropped.
enum class TDest { Text, FontTable, ColorTable, Pn, Skip };

// The character a control word stands for, 0 for none.
char16_t SymbolWord(const QByteArray& w) {
    static const std::pair<const char*, char16_t> words[] = {{"line", QChar::LineSeparator},
                                                             {"tab", u'\t'},
                                                             {"emdash", 0x2014},
                                                             {"endash", 0x2013},
                                                             {"bullet", 0x2022},
                                                             {"lquote", 0x2018},
                                                             {"rquote", 0x2019},
                                                             {"ldblquote", 0x201C},
                                                             {"rdblquote", 0x201D}};
    for (const auto& [word, ch] : words)
        if (w == word) return ch;
    return 0;
}

// The state that an opening brace saves and its closing brace restores. Dest is part of it, so
// closing a group also ends its destination, and a nested group starts out with its parent's.
struct TCharState {
    bool Bold = false, Italic = false, Underline = false;
    int Font = -1;      // index into the font table, -1 none
    int HalfPoints = 0; // 0: not set
    int Color = 0;      // index into the colour table, 0 automatic
    int UnicodeSkip = 1;
    TDest Dest = TDest::Text;
};

struct TFontEntry {
    QString Name;
    QByteArray CodePage;
};

struct TRun {
    QString Text;
    TCharState Fmt;
};

// Holds the input and the document by reference, so both must outlive it.
class TRtfReader {
public:
    TRtfReader(const QByteArray& in, QTextDocument& doc, const QByteArray& codePage)
        : FIn(in), FDoc(doc), FCursor(&doc), FCodePage(codePage) {}

    // Closes the last paragraph even when Parse gives up early, so the text read up to then stays
    // in the document and only the result tells that it is incomplete.
    bool Run() {
        FDoc.clear();
        FCursor = QTextCursor(&FDoc);
        bool complete = Parse();
        FlushBytes();
        EndParagraph(true);
        return complete;
    }

private:
    bool Parse() {
        const qsizetype n = FIn.size();
        while (FPos < n) {
            const char c = FIn[FPos];
            if (c == '{') {
                ++FPos;
                // Bytes gathered so far are decoded before the state changes, since the font in
                // force picks their code page.
                FlushBytes();
                // Each open brace costs a saved state, so nesting is bounded; deeper input ends
                // the reading.
                if (FStack.size() >= size_t(kRtfMaxDepth)) return false;
                FStack.push_back(FState);
                // Marks that the next word may name a destination. Raw line breaks leave the mark
                // standing; text, words and symbols clear it.
                FGroupStart = true;
                continue;
            }
            if (c == '}') {
                ++FPos;
                FlushBytes();
                if (FStack.empty()) return true; // the end of the document
                FState = FStack.back();
                FStack.pop_back();
                FGroupStart = false;
                continue;
            }
            if (c == '\\') {
                ControlWord();
                continue;
            }
            ++FPos;
            if (c == '\r' || c == '\n') continue;
            FGroupStart = false;
            if (FSkipChars > 0) {
                --FSkipChars;
                continue;
            }
            PlainByte(c);
        }
        // The brace that closes the outermost group empties the stack, and the loop then runs out
        // of input. Input cut off inside a group leaves entries on the stack and counts as
        // incomplete.
        return FStack.empty() && FSeenRoot;
    }

    void ControlWord() {
        const qsizetype n = FIn.size();
        ++FPos; // the backslash
        if (FPos >= n) return;
        const char c = FIn[FPos];
        // No flush happens on this path: \'82\'a0 is one windows-932 character, and its two halves
        // must reach the decoder together.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++FPos;
            Symbol(c);
            return;
        }
        const qsizetype start = FPos;
        while (FPos < n && std::isalpha(static_cast<unsigned char>(FIn[FPos])) && FPos - start < 32)
            ++FPos;
        const QByteArray word = FIn.mid(start, FPos - start);
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (FPos < n && FIn[FPos] == '-') {
            negative = true;
            ++FPos;
        }
        int digits = 0;
        while (FPos < n && std::isdigit(static_cast<unsigned char>(FIn[FPos]))) {
            if (digits < 10) param = param * 10 + (FIn[FPos] - '0');
            ++digits;
            ++FPos;
        }
        hasParam = digits > 0;
        if (negative) param = -param;
        // One space after a word is its delimiter, not text; a second one is text.
        if (FPos < n && FIn[FPos] == ' ') ++FPos;
        const bool groupStart = FGroupStart;
        FGroupStart = false;
        // Bytes read so far belong to the state before this word.
        FlushBytes();
        Word(word, hasParam, int(param), groupStart);
    }

    void Symbol(char c) {
        FGroupStart = false;
        switch (c) {
        case '\'': {
            if (FPos + 2 > FIn.size()) return;
            bool ok = false;
            const int byte = FIn.mid(FPos, 2).toInt(&ok, 16);
            FPos += 2;
            if (!ok) return;
            if (FSkipChars > 0) {
                --FSkipChars;
                return;
            }
            if (FState.Dest == TDest::Text || FState.Dest == TDest::FontTable) FBytes.append(char(byte));
            return;
        }
        case '*':
            // An ignorable destination: skipped unless it is one we read.
            FIgnorable = true;
            return;
        case '~':
            FlushBytes();
            Text(QString(QChar(0x00A0)));
            return;
        case '_':
            FlushBytes();
            Text(QString(QChar(0x2011)));
            return;
        case '-':
            return; // optional hyphen
        case '\\':
        case '{':
        case '}':
            PlainByte(c);
            return;
        case '\r':
        case '\n':
            ParagraphEnd();
            return;
        default:
            return;
        }
    }

    // Applies one control word. Destination words are tested first, and only at the start of a
    // group or after \*; what is left is read according to the destination in force, so \f names a
    // table entry inside the font table but selects a font in the text.
    void Word(const QByteArray& w, bool hasParam, int p, bool groupStart) {
        // Destinations.
        if (groupStart || FIgnorable) {
            const bool ignorable = FIgnorable;
            FIgnorable = false;
            if (w == "fonttbl") return SetDest(TDest::FontTable);
            if (w == "colortbl") {
                FColors.clear();
                FColorPart = QColor(0, 0, 0);
                return SetDest(TDest::ColorTable);
            }
            if (w == "pn") return SetDest(TDest::Pn);
            if (w == "pntext" || w == "listtext" || w == "stylesheet" || w == "info" || w == "pict" ||
                w == "object" || w == "header" || w == "footer" || w == "headerl" || w == "headerr" ||
                w == "footerl" || w == "footerr" || w == "footnote" || w == "fldinst" || w == "listtable" ||
                w == "listoverridetable" || w == "rsidtbl" || w == "generator" || w == "themedata" ||
                w == "colorschememapping" || w == "latentstyles" || w == "datastore" || w == "xmlnstbl" ||
                w == "mmathPr" || w == "filetbl" || w == "revtbl" || w == "bkmkstart" || w == "bkmkend")
                return SetDest(TDest::Skip);
            if (ignorable) return SetDest(TDest::Skip);
        }
        if (FState.Dest == TDest::Skip) return;
        if (w == "rtf") {
            FSeenRoot = true;
            return;
        }
        if (FState.Dest == TDest::ColorTable) {
            if (w == "red")
                FColorPart.setRed(std::clamp(p, 0, 255));
            else if (w == "green")
                FColorPart.setGreen(std::clamp(p, 0, 255));
            else if (w == "blue")
                FColorPart.setBlue(std::clamp(p, 0, 255));
            return;
        }
        if (FState.Dest == TDest::Pn) {
            if (w == "pnlvlblt") FPara.Bullet = true;
            return;
        }
        if (FState.Dest == TDest::FontTable) {
            if (w == "f" && hasParam) {
                // The name bytes and \fcharset that follow belong to this entry until the next \f;
                // a number used twice starts afresh.
                FFontIndex = p;
                FFonts[p] = {};
            } else if (w == "fcharset" && hasParam) {
                FFonts[FFontIndex].CodePage = CharsetCodePage(p);
            }
            return;
        }
        // Text.
        if (w == "ansicpg" && hasParam && p > 0)
            FDocCodePage = sys::CodePageName(uint32_t(p));
        else if (w == "par")
            ParagraphEnd();
        else if (const char16_t ch = SymbolWord(w))
            Text(QString(QChar(ch)));
        else if (w == "u" && hasParam)
            Unicode(p);
        else if (w == "uc" && hasParam)
            FState.UnicodeSkip = std::clamp(p, 0, 10);
        else if (w == "pard")
            FPara = {};
        else if (w == "ql")
            FPara.Align = Qt::AlignLeft;
        else if (w == "qc")
            FPara.Align = Qt::AlignHCenter;
        else if (w == "qr")
            FPara.Align = Qt::AlignRight;
        else if (w == "qj")
            FPara.Align = Qt::AlignJustify;
        else if (w == "ls" && hasParam)
            FPara.Bullet = true;
        else if (w == "plain") {
            const int skip = FState.UnicodeSkip;
            FState = TCharState{};
            FState.UnicodeSkip = skip;
        } else if (w == "b")
            SetFlag(FState.Bold, hasParam, p);
        else if (w == "i")
            SetFlag(FState.Italic, hasParam, p);
        else if (w == "ul")
            SetFlag(FState.Underline, hasParam, p);
        else if (w == "ulnone")
            FState.Underline = false;
        else if (w == "f" && hasParam)
            FState.Font = p;
        else if (w == "fs" && hasParam)
            FState.HalfPoints = std::clamp(p, 2, 3276);
        else if (w == "cf" && hasParam)
            FState.Color = p;
    }

    void SetDest(TDest d) { FState.Dest = d; }

    void SetFlag(bool& flag, bool hasParam, int p) { flag = !hasParam || p != 0; }

    void PlainByte(char c) {
        if (FState.Dest == TDest::ColorTable) {
            // Entry 0 is the automatic colour (\cf0).
            if (c == ';') {
                // The table ";\red255\green0\blue0;" gives black at 0 from the first semicolon and
                // red at 1, so \cf1 is red.
                FColors.push_back(FColorPart);
                FColorPart = QColor(0, 0, 0);
            }
            return;
        }
        if (FState.Dest == TDest::FontTable) {
            if (c == ';') {
                FlushBytes();
            } else {
                FBytes.append(c);
            }
            return;
        }
        if (FState.Dest != TDest::Text) return;
        FBytes.append(c);
    }

    void Unicode(int p) {
        const char16_t unit = char16_t(p < 0 ? p + 65536 : p);
        Text(QString(QChar(unit)));
        FSkipChars = FState.UnicodeSkip;
    }

    // Looks for the current font's character set first, then \ansicpg, then the caller's code
    // page. With a \fcharset204 font in force, \'c0 is read as windows-1251 and becomes U+0410.
    QByteArray ByteCodePage() const {
        auto it = FFonts.find(FState.Font);
        if (it != FFonts.end() && !it->second.CodePage.isEmpty()) return it->second.CodePage;
        if (!FDocCodePage.isEmpty()) return FDocCodePage;
        return FCodePage;
    }

    // Bytes collected from plain characters and "\'hh" become text in the
    // code page that applies (multi-byte code pages need them together).
    void FlushBytes() {
        if (FBytes.isEmpty()) return;
        const QByteArray bytes = FBytes;
        FBytes.clear();
        if (FState.Dest == TDest::FontTable) {
            FFonts[FFontIndex].Name += QString::fromLatin1(bytes).trimmed();
            return;
        }
        Text(sys::DecodeCodePage(bytes, ByteCodePage()));
    }

    void Text(const QString& s) {
        if (FState.Dest != TDest::Text || s.isEmpty()) return;
        if (!FRuns.empty() && SameFormat(FRuns.back().Fmt, FState))
            FRuns.back().Text += s;
        else
            FRuns.push_back({s, FState});
    }

    // UnicodeSkip and Dest are left out: they steer the reading and do not show in the text, so a
    // change in them need not split a run.
    static bool SameFormat(const TCharState& a, const TCharState& b) {
        return a.Bold == b.Bold && a.Italic == b.Italic && a.Underline == b.Underline && a.Font == b.Font &&
               a.HalfPoints == b.HalfPoints && a.Color == b.Color;
    }

    void ParagraphEnd() {
        FlushBytes();
        EndParagraph(false);
    }

    void EndParagraph(bool last) {
        // Input that ends with \par leaves no runs behind, so it gets no extra empty block; an
        // empty document still passes once and counts its single block.
        if (last && FRuns.empty() && FBlocks > 0) return;
        // A cleared document already has one block, which the first paragraph uses.
        if (FBlocks > 0) FCursor.insertBlock();
        ++FBlocks;
        QTextBlockFormat bf;
        bf.setAlignment(FPara.Align);
        // Set for left alignment too, since insertBlock copies the format of the block before.
        FCursor.setBlockFormat(bf);
        if (FPara.Bullet) {
            // A bullet joins the previous block's list only when that block was a bullet itself; a
            // plain paragraph between two bullets makes the second start a new list.
            QTextBlock prev = FCursor.block().previous();
            if (FLastBulletBlock >= 0 && prev.isValid() && prev.blockNumber() == FLastBulletBlock &&
                prev.textList()) {
                prev.textList()->add(FCursor.block());
            } else {
                QTextListFormat lf;
                lf.setStyle(QTextListFormat::ListDisc);
                FCursor.createList(lf);
            }
            FLastBulletBlock = FCursor.block().blockNumber();
        }
        for (const TRun& r : FRuns)
            FCursor.insertText(r.Text, Format(r.Fmt));
        FRuns.clear();
    }

    // Resolves the table indices. \fs21 gives 10.5 points; a size, font or colour that is unset or
    // not in its table is left out, so the document's default shows.
    QTextCharFormat Format(const TCharState& s) const {
        QTextCharFormat f;
        f.setFontWeight(s.Bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.Italic);
        f.setFontUnderline(s.Underline);
        auto it = FFonts.find(s.Font);
        if (it != FFonts.end() && !it->second.Name.isEmpty()) f.setFontFamilies({it->second.Name});
        if (s.HalfPoints > 0) f.setFontPointSize(s.HalfPoints / 2.0);
        if (s.Color > 0 && s.Color < int(FColors.size())) f.setForeground(FColors[size_t(s.Color)]);
        return f;
    }

    struct TPara {
        Qt::Alignment Align = Qt::AlignLeft;
        bool Bullet = false;
    };

    const QByteArray& FIn;
    QTextDocument& FDoc;
    QTextCursor FCursor;
    QByteArray FCodePage, FDocCodePage;
    qsizetype FPos = 0;
    std::vector<TCharState> FStack;
    TCharState FState;
    TPara FPara;
    bool FGroupStart = false, FIgnorable = false, FSeenRoot = false;
    int FSkipChars = 0;
    QByteArray FBytes;
    std::map<int, TFontEntry> FFonts;
    int FFontIndex = 0;
    std::vector<QColor> FColors; // entry 0: the automatic colour
    QColor FColorPart{0, 0, 0};
    std::vector<TRun> FRuns;
    int FBlocks = 0;
    int FLastBulletBlock = -1;
};

// ---------------------------------------------------------------- writing

class TRtfWriter {
public:
    TRtfWriter(const QTextDocument& doc, const QByteArray& codePage) : FDoc(doc), FCodePage(codePage) {
        if (FCodePage.isEmpty()) FCodePage = sys::AnsiCodePage();
    }

    // Builds the body before the header, because the font and colour tables are complete only when
    // each fragment has been formatted.
    QByteArray Run() {
        QByteArray body;
        bool first = true;
        for (QTextBlock b = FDoc.begin(); b.isValid(); b = b.next()) {
            // \par goes between blocks and once after the last, so a document of three blocks has
            // three of them, and the reader makes three blocks again.
            if (!first) body += "\\par\r\n";
            first = false;
            // \pard clears the alignment and bullet of the paragraph before, so each block states
            // only its own.
            body += "\\pard";
            const Qt::Alignment a = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
            if (a & Qt::AlignHCenter)
                body += "\\qc";
            else if (a & Qt::AlignRight)
                body += "\\qr";
            else if (a & Qt::AlignJustify)
                body += "\\qj";
            else
                body += "\\ql";
            if (b.textList()) {
                // Bullets both ways: the list table's (word processors) and
                // the paragraph numbering's (rich-edit controls).
                FBullets = true;
                // Taking the index here also enters Symbol in the font table, where it gets
                // \fcharset2.
                const QByteArray sym = QByteArray::number(FontIndex(QStringLiteral("Symbol")));
                body += "\\ls1\\ilvl0\\fi-360\\li720 {\\*\\pn\\pnlvlblt\\pnf" + sym +
                        "\\pnindent0{\\pntxtb\\'B7}}{\\listtext\\f" + sym + "\\'B7\\tab}";
            } else {
                body += ' ';
            }
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                if (!frag.isValid()) continue;
                // The braces limit the format to this fragment, so CharFormat never has to switch
                // anything off; the space ends the last control word.
                body += "{" + CharFormat(frag.charFormat()) + " " + Escape(frag.text()) + "}";
            }
        }
        QByteArray out =
            "{\\rtf1\\ansi\\ansicpg" + QByteArray::number(WindowsCodePage()) + "\\deff0{\\fonttbl";
        for (size_t i = 0; i < FFonts.size(); ++i)
            out += "{\\f" + QByteArray::number(qsizetype(i)) + "\\fnil" +
                   (FFonts[i] == QLatin1String("Symbol") ? "\\fcharset2 " : "\\fcharset0 ") +
                   Escape(FFonts[i]) + ";}";
        // The lone semicolon is entry 0, the automatic colour, which is why ColorIndex counts from
        // 1.
        out += "}\r\n{\\colortbl ;";
        for (const QColor& c : FColors)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) +
                   "\\blue" + QByteArray::number(c.blue()) + ";";
        out += "}\r\n";
        if (FBullets)
            out +=
                "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23\\levelstartat1{\\leveltext"
                "\\'01\\u8226\\'3f;}{\\levelnumbers;}\\fi-360\\li720}\\listid1}}\r\n"
                "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\r\n";
        out += "\\viewkind4\\uc1" + body + "\\par\r\n}\r\n";
        return out;
    }

private:
    // "windows-1251" gives 1251; a code page with another kind of name is announced as 1252.
    int WindowsCodePage() const {
        const QByteArray cp = FCodePage.toLower();
        if (cp.startsWith("windows-")) return cp.mid(8).toInt();
        return 1252;
    }

    int FontIndex(const QString& name) {
        for (size_t i = 0; i < FFonts.size(); ++i)
            if (FFonts[i] == name) return int(i);
        FFonts.push_back(name);
        return int(FFonts.size() - 1);
    }

    int ColorIndex(const QColor& c) {
        for (size_t i = 0; i < FColors.size(); ++i)
            if (FColors[i] == c) return int(i + 1);
        FColors.push_back(c);
        return int(FColors.size());
    }

    // A family or size the fragment lacks comes from the document's default font. A default font
    // sized in pixels has no point size (-1), and then \fs is left out.
    QByteArray CharFormat(const QTextCharFormat& f) {
        QByteArray s;
        const QStringList families = f.fontFamilies().toStringList();
        const QString family = families.isEmpty() ? FDoc.defaultFont().family() : families.first();
        s += "\\f" + QByteArray::number(FontIndex(family));
        double pt = f.fontPointSize();
        if (pt <= 0) pt = FDoc.defaultFont().pointSizeF();
        // \fs counts half points: 10.5 becomes 21.
        if (pt > 0) s += "\\fs" + QByteArray::number(qRound(pt * 2));
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
            s += "\\cf" + QByteArray::number(ColorIndex(f.foreground().color()));
        // RTF's \b is only on or off, so demi-bold and heavier are written as bold and come back
        // as QFont::Bold.
        if (f.fontWeight() >= QFont::DemiBold) s += "\\b";
        if (f.fontItalic()) s += "\\i";
        if (f.fontUnderline()) s += "\\ul";
        return s;
    }

    QByteArray Escape(const QString& text) const {
        QByteArray out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            const char16_t u = ch.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u == QChar::LineSeparator || u == '\n') {
                out += "\\line ";
            } else if (u == QChar::ParagraphSeparator) {
                out += "\\par ";
            } else if (u >= 0x20 && u < 0x80) {
                out += char(u);
            } else if (u < 0x20) {
                continue;
            } else {
                const QByteArray b = sys::EncodeCodePage(QString(ch), FCodePage);
                if (!ch.isSurrogate() && b.size() == 1 && b != "?" &&
                    sys::DecodeCodePage(b, FCodePage) == QString(ch)) {
                    out += "\\'" + QByteArray::number(uchar(b[0]), 16).rightJustified(2, '0');
                } else {
                    // The stand-in character as a hex byte: some readers take
                    // a digit after a plain "?" for part of it.
                    out += "\\u" + QByteArray::number(int(int16_t(u))) + "\\'3f";
                }
            }
        }
        return out;
    }

    const QTextDocument& FDoc;
    QByteArray FCodePage;
    std::vector<QString> FFonts;
    std::vector<QColor> FColors;
    bool FBullets = false;
};

} // namespace

// Input without the RTF opening leaves the document untouched. Input over kRtfMaxSize is cut and
// read as far as it goes, but the result is then false whatever the reader reports.
bool ReadRtf(const QByteArray& rtf, QTextDocument& doc, const QByteArray& codePage) {
    if (!IsRtf(rtf)) return false;
    const bool cut = rtf.size() > kRtfMaxSize;
    const QByteArray in = cut ? rtf.left(kRtfMaxSize) : rtf;
    TRtfReader r(in, doc, codePage);
    return r.Run() && !cut;
}

QByteArray WriteRtf(const QTextDocument& doc, const QByteArray& codePage) {
    return TRtfWriter(doc, codePage).Run();
}

} // namespace kx
