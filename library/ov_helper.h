#pragma once
// The helper program's work (programs/orvalis_helper.cpp only calls
// RunHelperProgram). Started by the player with one of:
//
//   orvalis_helper --info <id>
//       Tag access. Opens its main endpoint (the "TTagLibFrm" window, id =
//       its process id), announces it to endpoint <id> with 0x80E0, answers
//       the ping 0x806A, and serves the tag requests of library/TaggerExternal.h
//       with the in-process TagLib loader, writing each reply to the pipe
//       "orvalis_pipe_<id>". The configured code page comes from the system
//       settings of the data folder.
//   orvalis_helper --picresize <id>
//       Picture scaling: the same endpoint, hello and ping; 0x80D2 makes it
//       announce itself again. A copy-data record (THelperPictureRequest) is
//       answered to its sender with a copy-data record whose dwData is the
//       image id and whose data is a BMP of the picture scaled into the box,
//       aspect kept. Pictures past the toolkit's picture limits get no answer.
//   orvalis_helper <window> <file> <out folder> <ext> <command>
//       Conversion of one file with the preset's encoder command. The command
//       is split into arguments (blanks; double quotes group) and started
//       without a shell; a Windows encoder name ("plugins\lame.exe") is
//       mapped as the settings map it. "%1" in an argument becomes the input
//       file and "%2" the output file; a command with neither gets the input
//       and the output file appended ("lame -b 128" runs
//       "lame -b 128 <in> <out>"). The output is written under a temporary
//       name in the out folder and renamed to <file's base name>.<ext> (a free
//       name " (2)", … when that exists) only when the encoder succeeded.
//       Progress goes to <window> as 0x806C: wParam 0 with the maximum, 1
//       with the position (how far the encoder has read its input; an answer
//       of 1 stops it and removes the partial output), 2 when done.
//
// The first two end when the process that started them is gone.

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>

namespace kx {

// A picture to scale: a 16-byte header of four little-endian 32-bit numbers
// (image id, box width, box height, picture byte count), then the picture.
struct THelperPictureRequest {
    static constexpr int HeaderSize = 16;
    int32_t ImageId = 0;
    int32_t Width = 0, Height = 0;
    QByteArray Picture;

    static std::optional<THelperPictureRequest> Read(const QByteArray& bytes);
    QByteArray Write() const;
};

// The largest box side the helper scales into.
constexpr int kHelperMaxBoxSide = 4096;

// The picture scaled into the box (aspect kept) as a BMP file; empty when
// the bytes are no picture, or one past the toolkit's picture limits.
QByteArray ScalePictureToBmp(const QByteArray& picture, int width, int height);

// The encoder's arguments for one conversion (see above).
QStringList ConversionArguments(const QString& command, const QString& input, const QString& output);
// Runs one conversion; 0 when the output file was made.
int RunHelperConversion(int32_t window, const QString& file, const QString& outFolder, const QString& ext,
                        const QString& command);

// The helper program's main; returns its exit code.
int RunHelperProgram(int argc, char** argv);

} // namespace kx
