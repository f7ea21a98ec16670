#pragma once
// Windows-1252, the code page of every byte on the serial line: one byte is one
// character both ways.

#include <QByteArray>
#include <QString>

namespace serial {

// Each byte to its character; the five bytes 1252 leaves unassigned map to the
// C1 control character of the same value, as Windows does.
QString fromWin1252(const QByteArray &bytes);
QChar fromWin1252(quint8 byte);
// Each character to its byte; a character 1252 cannot hold becomes '?'.
QByteArray toWin1252(QStringView text);

} // namespace serial
