// The frame layer's own cost per frame over the in-memory line, as a share of
// the time the same frame takes on the wire at 9600 baud (10 bits a byte).

#include "link/Frame.h"
#include "link/LinkPort.h"
#include "platform/serial/CommControl.h"
#include "platform/serial/LinkClock.h"
#include "platform/serial/MemoryLine.h"
#include "state/SharedState.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

// The line and a far end that acknowledges every frame at once.
struct Bench {
    Bench()
    {
        serial::CommControl::setLineFactory([this](int) { return line; });
        MSComm1().setCommPort(1);
        MSComm1().setPortOpen(true);
        AckTimeout = 2;
    }
    ~Bench()
    {
        MSComm1().setPortOpen(false);
        serial::CommControl::setLineFactory({});
    }
    serial::VirtualClock clock;
    serial::ScopedLinkClock use{clock};
    std::shared_ptr<serial::MemoryLine> line = std::make_shared<serial::MemoryLine>();
};

QString payloadOf(int length)
{
    QString p;
    for (int i = 0; i < length; ++i)
        p += (i % 11 == 10) ? QLatin1Char(',') : QChar('0' + i % 10);
    return p;
}

double lineSeconds(qsizetype bytes)
{
    return double(bytes) * 10.0 / 9600.0;
}

void report(benchmark::State &state, std::chrono::nanoseconds spent, qsizetype frameBytes)
{
    const double perFrame = std::chrono::duration<double>(spent).count() / double(state.iterations());
    state.counters["frame_bytes"] = double(frameBytes);
    state.counters["pct_of_9600_baud"] = 100.0 * perFrame / lineSeconds(frameBytes);
}

void BM_SendFrame(benchmark::State &state)
{
    Bench bench;
    serial::MemoryPeer &peer = bench.line->farEnd();
    peer.onWrite([&peer](const QByteArray &) {
        peer.takeWritten();
        peer.send(QByteArray(1, 6));
    });
    OutgoingPayload = payloadOf(int(state.range(0)));
    const qsizetype frameBytes = OutgoingPayload.size() + 12;
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int16_t r = SendFrame(64, 4, int16_t(OutgoingPayload.size()));
        spent += std::chrono::steady_clock::now() - t0;
        if (r != 1)
            state.SkipWithError("frame not acknowledged");
        benchmark::DoNotOptimize(r);
    }
    report(state, spent, frameBytes);
}

void BM_ReceiveFrame(benchmark::State &state)
{
    Bench bench;
    serial::MemoryPeer &peer = bench.line->farEnd();
    const QByteArray frame = BuildFrame(0, 2, payloadOf(int(state.range(0)))).toLatin1();
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        peer.send(frame);
        const auto t0 = std::chrono::steady_clock::now();
        const int16_t r = ReceiveFrame(1);
        spent += std::chrono::steady_clock::now() - t0;
        peer.takeWritten();
        if (r != 1)
            state.SkipWithError("frame not received");
        benchmark::DoNotOptimize(r);
    }
    report(state, spent, frame.size());
}

// A line of hostile bytes, read to its end frame by frame: random noise (0),
// or broken frames of two characters, each answered (1). The share is that of
// the whole block's time on the wire.
void BM_ReceiveHostileLine(benchmark::State &state)
{
    Bench bench;
    serial::MemoryPeer &peer = bench.line->farEnd();
    QByteArray bytes;
    if (state.range(0) == 0) {
        std::mt19937 random(1);
        for (int i = 0; i < 64 * 1024; ++i)
            bytes += char(random());
    } else {
        bytes = QByteArray("^~").repeated(32 * 1024);
    }
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        peer.send(bytes);
        const auto t0 = std::chrono::steady_clock::now();
        while (peer.pending() > 0)
            benchmark::DoNotOptimize(ReceiveFrame(1));
        spent += std::chrono::steady_clock::now() - t0;
        peer.takeWritten();
    }
    report(state, spent, bytes.size());
}

} // namespace

// Payloads: the token hand-back, a Card record, a long System Configuration.
BENCHMARK(BM_SendFrame)->Arg(5)->Arg(60)->Arg(200);
BENCHMARK(BM_ReceiveFrame)->Arg(5)->Arg(60)->Arg(200);
BENCHMARK(BM_ReceiveHostileLine)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
