// The simulator's poll loop: stop pipe, port, and a wake-up when the next reply byte is due.
#include "camsim/SimRunner.h"

#include "camsim/LineGarble.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// While the port's other end is closed (watch-close mode) the master reports a hang-up on every
// poll, so it is looked at this often instead of waited on.
constexpr int CLOSED_RECHECK_MS = 25;
constexpr std::size_t READ_CHUNK = 256;
// The stream's bytes go out in bursts this far apart (a real line carries them evenly; a pty and
// a USB adapter deliver bursts in any case).
constexpr std::int64_t STREAM_BURST_US = 5000;
constexpr std::size_t FLOOD_CHUNK = 1024;
// An FTDI adapter sends what it holds at once when a USB packet is full: 64 bytes, 2 of them status.
constexpr std::size_t ADAPTER_PACKET_BYTES = 62;

// poll() to the microsecond where the system has it (ppoll), so that a byte goes out on its due time
// and not up to a millisecond after it: with wire timing the line's own timing is what is measured.
int PollUs(pollfd* fds, nfds_t n, std::int64_t waitUs) {
#if defined(__linux__)
    if (waitUs < 0) return ::ppoll(fds, n, nullptr, nullptr);
    const timespec t{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
    return ::ppoll(fds, n, &t, nullptr);
#else
    return ::poll(fds, n, waitUs < 0 ? -1 : int((waitUs + 999) / 1000));
#endif
}

// Each byte becomes two digits and a blank, which with the terminator fills b exactly; the last
// blank is dropped, so 56 0A gives "56 0A" and no bytes give an empty string.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

}  // namespace

// m_config is declared before m_bus and so is initialised first; the bus must be built from it, as
// config has been moved from by then.
CSimRunner::CSimRunner(SimConfig config)
    : m_config(std::move(config)), m_bus(m_config.addresses, m_config.knobs, m_config.lateAddresses) {}

// The link is removed only if this runner put it in place, so a failed Open leaves someone else's
// link alone.
CSimRunner::~CSimRunner() {
    if (m_linked) ::unlink(m_config.link.c_str());
    if (m_log) std::fclose(m_log);
}

// Time since Run began, once Run has set m_startUs; before that it is the raw steady clock.
// Changes of the wall clock do not move it.
std::int64_t CSimRunner::NowUs() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() - m_startUs;
}

bool CSimRunner::Open(std::string* error) {
    // The write end is made non-blocking because Stop may run in a signal handler, where waiting
    // on a full pipe would hang the process.
    int fds[2];
    if (::pipe(fds) != 0) return *error = std::string("pipe() failed: ") + std::strerror(errno), false;
    m_stopRead.Reset(fds[0]);
    m_stopWrite.Reset(fds[1]);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);

    // Watch-close mode must not hold the slave itself, or the master would never report the
    // hang-up that Run turns into the closed event.
    const bool ok = m_config.device.empty()
                        ? OpenPtyTransport(!m_config.watchClose, &m_transport, error)
                        : OpenDeviceTransport(m_config.device, m_config.knobs.baud, &m_transport, error);
    if (!ok) return false;

    if (!m_config.link.empty()) {
        // Replace any old link in one step, so a tool never finds the path missing.
        const std::string temp = m_config.link + ".new";
        ::unlink(temp.c_str());
        if (::symlink(m_transport.path.c_str(), temp.c_str()) != 0 ||
            ::rename(temp.c_str(), m_config.link.c_str()) != 0)
            return *error = "cannot make the link " + m_config.link + ": " + std::strerror(errno), false;
        m_linked = true;
    }
    if (!m_config.logPath.empty()) {
        m_log = std::fopen(m_config.logPath.c_str(), "w");
        if (!m_log) return *error = "cannot write the log " + m_config.logPath + ": " + std::strerror(errno), false;
    }
    return true;
}

// Nothing reads the byte back out, so a stop is never missed: one that comes before Run still ends
// it at its first poll.
void CSimRunner::Stop() {
    const char b = 1;
    // Async-signal-safe; a full pipe already holds a stop.
    ssize_t ignored = ::write(m_stopWrite.Get(), &b, 1);
    (void)ignored;
}

void CSimRunner::LogLine(const std::string& text) {
    if (!m_log) return;
    // Seconds to the millisecond: 1234567 us prints as 1.235. The flush keeps the log current
    // while the simulator is running.
    std::fprintf(m_log, "%10.3f %s\n", double(NowUs()) / 1e6, text.c_str());
    std::fflush(m_log);
}

void CSimRunner::LogFrames() {
    for (const BusFrame& f : m_bus.TakeFrames()) LogLine("rx " + HexOf(f.frame.raw));
}

void CSimRunner::Event(std::FILE* events, const char* text) {
    LogLine(text);
    if (!events) return;
    std::fprintf(events, "%s\n", text);
    std::fflush(events);
}

// PeerBaud gives 0 for a real device, which SpeedsDiffer takes as no mismatch. The speed is asked
// for at each write and read, so a tool that changes its rate midway is honoured from the next
// burst.
bool CSimRunner::LineGarbled() const { return SpeedsDiffer(m_config.knobs.baud, PeerBaud(m_transport)); }

// The state must never be 0, which would yield zeros for ever; from the non-zero seed these steps
// cannot reach it. Stream and flood draw on the same sequence.
std::uint8_t CSimRunner::NextNoise() {
    // xorshift32
    m_noise ^= m_noise << 13;
    m_noise ^= m_noise >> 17;
    m_noise ^= m_noise << 5;
    return std::uint8_t(m_noise >> 24);
}

// Catches up on all byte times passed since the last call. With byteUs 260, a first call at 5000
// adds 20 bytes (0, 260 ... 4940) and leaves m_streamNextUs at 5200. The loop needs byteUs above
// 0.
void CSimRunner::AddStreamDue(std::int64_t nowUs, std::vector<std::uint8_t>* out) {
    if (!m_config.stream) return;
    const std::int64_t byteUs = CCamera(0, m_config.knobs).ByteTimeUs();
    for (; m_streamNextUs <= nowUs; m_streamNextUs += byteUs) out->push_back(NextNoise());
}

// A short write or a full port is no failure: the rest of the chunk is dropped and the next
// POLLOUT brings fresh noise.
bool CSimRunner::WriteFlood(std::string* failure) {
    std::uint8_t chunk[FLOOD_CHUNK];
    for (std::uint8_t& b : chunk) b = NextNoise();
    const ssize_t n = ::write(m_transport.fd.Get(), chunk, sizeof chunk);
    if (n < 0 && errno != EAGAIN && errno != EIO) {
        *failure = std::string("write() to the port failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool CSimRunner::HeldDue(std::int64_t* dueUs) const {
    if (m_held.empty()) return false;
    *dueUs =
        m_held.size() >= ADAPTER_PACKET_BYTES ? m_heldSinceUs : m_heldSinceUs + std::int64_t{m_config.latencyMs} * 1000;
    return true;
}

void CSimRunner::NoteDelivered(const std::vector<std::uint8_t>& marks, std::int64_t writeFromUs,
                               std::int64_t writeToUs) {
    Delivery& d = m_delivery;
    for (const std::uint8_t m : marks) {
        if (!(m & MARK_DEVICE)) continue;
        if (d.open == 0 && (m & MARK_FIRST)) {
            d = Delivery{};
            d.firstUs = writeToUs;
        } else if (d.open > 0) {
            d.longestPauseUs = std::max(d.longestPauseUs, writeFromUs - d.lastUs);
        }
        d.lastUs = writeFromUs;
        if (m & MARK_FIRST) ++d.open;
        if ((m & MARK_LAST) && d.open > 0) --d.open;
    }
}

void CSimRunner::NoteInputEmpty(std::int64_t sinceUs) {
    m_inputEmptyUs = sinceUs;
    m_deliveryAtEmpty = m_delivery;
}

void CSimRunner::NoteSentIntoDelivery(std::uint8_t byte, std::int64_t readToUs) {
    const Delivery& now = m_delivery;
    const Delivery& then = m_deliveryAtEmpty;
    // Still coming when the byte was read, and begun before the input was last seen empty.
    if (now.open == 0 || then.open == 0 || then.firstUs != now.firstUs || now.firstUs > m_inputEmptyUs) return;
    const std::int64_t pauseUs = std::max(then.longestPauseUs, readToUs - then.lastUs);
    char text[128];
    std::snprintf(text, sizeof text, "%s %02X after %.1f ms, longest pause %.1f ms", SIM_LOG_SENT_INTO_REPLY, byte,
                  double(m_inputEmptyUs - now.firstUs) / 1000.0, double(pauseUs) / 1000.0);
    LogLine(text);
}

bool CSimRunner::WriteDue(std::int64_t nowUs, std::string* failure) {
    std::vector<std::uint8_t> marks;
    std::vector<std::uint8_t> out = m_bus.TakeDue(nowUs, &marks);
    if (LineGarbled()) GarbleBytes(&out);
    AddStreamDue(nowUs, &out);
    marks.resize(out.size(), MARK_NONE);
    if (m_config.latencyMs > 0) {
        if (m_held.empty() && !out.empty()) m_heldSinceUs = nowUs;
        m_held.insert(m_held.end(), out.begin(), out.end());
        m_heldMarks.insert(m_heldMarks.end(), marks.begin(), marks.end());
        out.clear();
        marks.clear();
        std::int64_t due = 0;
        if (HeldDue(&due) && due <= nowUs) {
            out.swap(m_held);
            marks.swap(m_heldMarks);
        }
    }
    if (out.empty()) return true;
    const std::int64_t writeFromUs = NowUs();
    const ssize_t n = ::write(m_transport.fd.Get(), out.data(), out.size());
    // Bytes lost to a full buffer count as given: the tool could not have waited for them.
    NoteDelivered(marks, writeFromUs, NowUs());
    if (n < 0 && errno != EAGAIN && errno != EIO) {
        *failure = std::string("write() to the port failed: ") + std::strerror(errno);
        return false;
    }
    // Nobody reading (a full pty buffer, or the other end closed): the bytes are lost, as on a wire.
    if (n < ssize_t(out.size())) LogLine("tx lost " + std::to_string(out.size() - std::size_t(n < 0 ? 0 : n)));
    return true;
}

bool CSimRunner::ReadInput(std::int64_t nowUs, std::string* failure) {
    std::uint8_t buf[READ_CHUNK];
    const std::int64_t readFromUs = NowUs();
    const ssize_t n = ::read(m_transport.fd.Get(), buf, sizeof buf);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR || (m_transport.isPty && errno == EIO)) return true;
        *failure = std::string("read() from the port failed: ") + std::strerror(errno);
        return false;
    }
    const std::int64_t readToUs = NowUs();
    const bool garbled = LineGarbled();
    for (ssize_t i = 0; i < n; ++i) {
        NoteSentIntoDelivery(buf[i], readToUs);
        const std::uint8_t b = garbled ? GarbleByte(buf[i]) : buf[i];
        if (!m_config.wireTime)
            m_bus.Receive(b, nowUs);
        else if (m_bus.ReceiveOnWire(b, nowUs))
            LogLine(std::string(SIM_LOG_TALK_OVER) + ": the tool sent " + HexOf({b}) +
                    " while another device was sending");
    }
    LogFrames();
    // A read that did not fill its buffer took all there was: what comes next was written after it began.
    if (std::size_t(n) < sizeof buf) NoteInputEmpty(readFromUs);
    return true;
}

int CSimRunner::Run(std::FILE* events) {
    m_startUs = 0;
    m_startUs = NowUs();
    std::int64_t endUs = m_config.seconds > 0 ? std::int64_t(m_config.seconds * 1e6) : -1;
    const std::int64_t vanishUs = m_config.vanishAfterMs >= 0 ? std::int64_t{m_config.vanishAfterMs} * 1000 : -1;
    if (vanishUs >= 0 && (endUs < 0 || vanishUs < endUs)) endUs = vanishUs;
    m_streamNextUs = 0;
    bool otherEndClosed = false;
    m_bus.Start(NowUs());

    for (;;) {
        std::string failure;
        std::int64_t now = NowUs();
        if (!WriteDue(now, &failure)) {
            Event(events, failure.c_str());
            return 1;
        }
        if (endUs >= 0 && now >= endUs) {
            if (endUs == vanishUs) {
                // Both ends of the pty go: the tool's side sees a hang-up, as when an adapter is pulled.
                Event(events, SIM_EVENT_VANISHED);
                m_transport.heldSlave.Reset(-1);
                m_transport.fd.Reset(-1);
            }
            return 0;
        }

        // Sleep until the next reply byte, the end of the run, or input; never a busy loop.
        std::int64_t waitUs = -1;
        std::int64_t due;
        if (m_bus.NextDue(&due)) waitUs = due > now ? due - now : 0;
        if (HeldDue(&due) && (waitUs < 0 || due - now < waitUs)) waitUs = due > now ? due - now : 0;
        if (endUs >= 0 && (waitUs < 0 || endUs - now < waitUs)) waitUs = endUs - now;
        int timeoutMs = waitUs < 0 ? -1 : int((waitUs + 999) / 1000);
        if (otherEndClosed && (timeoutMs < 0 || timeoutMs > CLOSED_RECHECK_MS)) timeoutMs = CLOSED_RECHECK_MS;
        if (m_config.stream && (timeoutMs < 0 || timeoutMs > int(STREAM_BURST_US / 1000)))
            timeoutMs = int(STREAM_BURST_US / 1000);

        const short portEvents = short(POLLIN | (m_config.flood ? POLLOUT : 0));
        const std::int64_t pollFromUs = NowUs();
        pollfd fds[2] = {{m_stopRead.Get(), POLLIN, 0}, {m_transport.fd.Get(), portEvents, 0}};
        const int nfds = otherEndClosed ? 1 : 2;
        const int r =
            m_config.wireTime
                ? PollUs(fds, nfds_t(nfds),
                         timeoutMs < 0 ? -1 : std::min(waitUs < 0 ? INT64_MAX : waitUs, std::int64_t{timeoutMs} * 1000))
                : ::poll(fds, nfds_t(nfds), timeoutMs);
        if (r < 0 && errno != EINTR) {
            Event(events, (std::string("poll() failed: ") + std::strerror(errno)).c_str());
            return 1;
        }
        if (fds[0].revents & POLLIN) return 0;
        // Nothing came while the poll waited: what is read next was written after it began.
        if (!otherEndClosed && !(fds[1].revents & POLLIN)) NoteInputEmpty(pollFromUs);

        now = NowUs();
        if (otherEndClosed) {
            pollfd probe{m_transport.fd.Get(), POLLIN, 0};
            if (::poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
                otherEndClosed = false;
                Event(events, SIM_EVENT_OPENED);
            }
            continue;
        }
        if ((fds[1].revents & POLLOUT) && !WriteFlood(&failure)) {
            Event(events, failure.c_str());
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            if (!ReadInput(now, &failure)) {
                Event(events, failure.c_str());
                return 1;
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            if (!m_transport.isPty) {
                Event(events, ("the device " + m_transport.path + " went away").c_str());
                return 1;
            }
            otherEndClosed = true;
            Event(events, SIM_EVENT_CLOSED);
        }
    }
}
