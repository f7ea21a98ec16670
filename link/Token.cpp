#include "link/Token.h"

#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/LinkProgress.h"
#include "link/MessageTypes.h"
#include "platform/serial/LinkClock.h"
#include "state/SharedState.h"

#include <limits>

namespace {

const QString kTokenOffer = QStringLiteral("^00,99,Token,087~");
const QString kGoAhead = QStringLiteral("*-*");

void yieldOnce()
{
    serial::LinkClock::instance().waitYielding(0);
}

// What the unit answered the last command's wait for the token (GetToken):
// -1 nothing (also while the command is under way), 0 busy, 1 the token;
// the lowest number before any command.
int16_t &lastToken()
{
    static int16_t token = std::numeric_limits<int16_t>::min();
    return token;
}

// The operator's Cancel, seen at a yield: window events run only there.
bool cancelledAtYield()
{
    yieldOnce();
    return LinkWaitCancelled();
}

} // namespace

bool UnitUnheardAtLastCommand()
{
    return lastToken() == -1;
}

bool UnitBusyAtLastCommand()
{
    return lastToken() == 0;
}

bool TokenTakenAtLastCommand()
{
    return lastToken() > 0;
}

bool WaitForToken()
{
    serial::CommControl &port = MSComm1();
    serial::LinkClock &clock = serial::LinkClock::instance();
    QString received;
    try {
        return clock.pollUntil(clock.now() + 5000, [&] {
            while (port.inBufferCount() > 0) {
                received += port.input();
                // Only the tail can still complete an offer.
                if (received.size() > 2 * kTokenOffer.size())
                    received.remove(0, received.size() - kTokenOffer.size());
                if (received.endsWith(kTokenOffer)) {
                    port.output(QString(QChar(AckChar)));
                    return true;
                }
                if (received.endsWith(kGoAhead))
                    return true;
            }
            return false;
        }, serial::LinkClock::Wait::Blocking, 1);
    } catch (const serial::CommError &) {
        return false;
    }
}

int16_t GetToken()
{
    try {
        MSComm1().setInBufferCount(0);
    } catch (const serial::CommError &) {
        return -1;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (cancelledAtYield())
            return -1;
        if (WaitForToken())
            return 2;
        if (ReceiveFrame(1) == 1 && ReceivedAddress == OfficeAddress) {
            if (ReceivedType == MessageType::TokenPass)
                return 1;
            if (ReceivedType == MessageType::BusyNotice)
                return 0;
        }
    }
    return -1;
}

bool ReturnToken(int16_t address)
{
    OutgoingPayload = QStringLiteral("Token");
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (WaitForToken()) {
            const int16_t r = SendFrame(address, MessageType::TokenPass, 5);
            if (r == 1)
                return true;
            if (r == -1)
                return false;
        }
        // After a Cancel the hand-back has had its one offer and its one send.
        if (cancelledAtYield())
            return false;
    }
    return false;
}

int16_t SendCommand(int16_t address, int16_t type, int16_t count)
{
    linkprogress::append(QStringLiteral("Sending Command\r"));
    lastToken() = -1;
    if (!OpenLink())
        return -1;
    linkprogress::append(QStringLiteral("Waiting for the Token...\r"));
    const int16_t token = GetToken();
    lastToken() = token;
    switch (token) {
    case -1:
        return 0;
    case 0:
        LinkMessage(QStringLiteral("ZEK Is Busy!"), LinkIcon::Warning);
        return 0;
    case 1:
        linkprogress::append(QStringLiteral("Got the Token!\r"));
        break;
    default:
        break;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (SendFrame(address, type, count) == 1) {
            Delay(10);
            return 1;
        }
        // A command the operator cancelled is not tried again; the token is
        // still the office's to hand back.
        if (LinkWaitCancellable() && cancelledAtYield())
            return 0;
    }
    return 0;
}
