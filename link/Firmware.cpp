/*
 * Asks the unit for its status over an already open line and checks the firmware version carried
 * in the answer. Up to five sends are tried, then up to five receives, and each failed try pauses
 * and writes a line to the progress window. AckTimeout is shortened to 5 for the check and
 * restored on every return. The operator's Cancel is honoured only between failed attempts.
 */
#include "link/Firmware.h"

#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkProgress.h"
#include "link/MessageTypes.h"
#include "link/Token.h"
#include "platform/serial/LinkClock.h"
#include "platform/vb/Runtime.h"
#include "state/SharedState.h"

namespace {

const QString kTitle = QStringLiteral("Communications Error");

void line(const QString &text)
{
    linkprogress::append(text + QStringLiteral("\r\n"));
}

// The version: the characters after the frame's second comma, as many as stand
// between its first and second comma.
QString versionIn(const QString &frame)
{
    const qsizetype first = frame.indexOf(QLatin1Char(','));
    const qsizetype second = first < 0 ? -1 : frame.indexOf(QLatin1Char(','), first + 1);
    if (second < 0)
        return {};
    // For "^01,05,35,…" the first comma is at 3 and the second at 6, so mid(7, 2) gives "35".
    return frame.mid(second + 1, second - first - 1);
}

} // namespace

bool GetFirmwareVersion()
{
    // AckTimeout is shared link state, saved so every exit path can put it back.
    const int16_t savedAckTimeout = AckTimeout;
    AckTimeout = 5;
    OutgoingPayload = QStringLiteral("x");
    linkprogress::show();
    linkprogress::setMaximum(100);
    linkprogress::setValue(0);
    linkprogress::setLabel(QStringLiteral("Determining ZEK Firmware Version\r\n"));

    // The operator's Cancel ends the check at once, without a word: the
    // token, if the office holds it, goes back once.
    const auto cancelled = [savedAckTimeout] {
        // Only consulted after a failed attempt, so a successful send or receive always goes on.
        if (!LinkWaitCancelled())
            return false;
        if (TokenTakenAtLastCommand())
            ReturnToken(UnitAddress);
        FirmwareVersion.clear();
        AckTimeout = savedAckTimeout;
        linkprogress::hide();
        return true;
    };

    bool sent = false;
    // A success ends the loop; a failure waits Pause(2) before the next of the five tries.
    for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
        if (SendCommand(UnitAddress, MessageType::StatusRequest, 1) == 1) {
            line(QStringLiteral("Status Command Sent"));
            linkprogress::setValue(33);
            sent = true;
        } else {
            if (cancelled())
                return false;
            Pause(2);
            line(QStringLiteral("Status Command not sent"));
        }
    }
    // This path hides the window without returning the token.
    if (!sent) {
        LinkMessage(QStringLiteral("Communications Error, Unable to Transmit Status Command"),
                    LinkIcon::Error, false, kTitle);
        FirmwareVersion.clear();
        AckTimeout = savedAckTimeout;
        linkprogress::hide();
        return false;
    }

    bool received = false;
    for (int attempt = 0; attempt < 5 && !received; ++attempt) {
        if (ReceiveFrame(1) == 1) {
            line(QStringLiteral("Status Received"));
            linkprogress::setValue(66);
            received = true;
        } else {
            if (cancelled())
                return false;
            Pause(2);
            line(QStringLiteral("Status not received"));
        }
    }

    // Cleared first so that a failed receive leaves the version empty.
    FirmwareVersion.clear();
    bool result = false;
    if (received) {
        FirmwareVersion = versionIn(ReceivedFrame);
        double version = 0;
        // A version that Val cannot read counts as 0, which is below MinimumFirmwareVersion and so
        // reported as incompatible.
        try {
            version = vb::Val(FirmwareVersion);
        } catch (const vb::Error &) {
            version = 0;
        }
        if (version >= MinimumFirmwareVersion) {
            line(QStringLiteral("Firmware Version Received"));
            linkprogress::setValue(100);
            result = true;
        } else {
            LinkMessage(QStringLiteral("Incompatible ZEK Firmware detected"), LinkIcon::Error,
                        false, kTitle);
        }
    } else {
        LinkMessage(QStringLiteral("Communications Error, Unable to Receive ZEK firmware version"),
                    LinkIcon::Error, false, kTitle);
    }

    // The token goes back whether or not the version was acceptable.
    ReturnToken(UnitAddress);
    AckTimeout = savedAckTimeout;
    Pause(2);
    linkprogress::hide();
    serial::LinkClock::instance().waitYielding(0);
    return result;
}
