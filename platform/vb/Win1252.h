#pragma once

#include <QByteArray>
#include <QString>

namespace vb {

// Single-byte Windows-1252 text, as the INI files and the serial line carry it.
// Characters with no 1252 code become '?'. The five undefined codes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value and back,
// so any byte string survives a round trip unchanged.
QByteArray toWin1252(QStringView text);
// The same added to the end of out.
void appendWin1252(QStringView text, QByteArray &out);
QString fromWin1252(const QByteArray &bytes);
QChar fromWin1252(quint8 byte);

} // namespace vb
