// zarvik-cli find against simulated cameras on several pseudo-terminals (given with --ports): the
// first camera ends the search unless --all, a port another program holds is skipped, a port with
// nothing on it is tried at every rate; and --fast on an adapter with a latency timer (a fake sysfs).
#include "CliRun.h"
#include "FakeSysfs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <cstdio>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

constexpr int CLI_LIMIT_MS = 90000;
const std::vector<unsigned> EVERY_RATE = {38400, 9600, 19200, 57600, 115200};

std::string Join(const std::vector<std::string>& ports) {
    std::string s;
    for (const std::string& p : ports) s += (s.empty() ? "" : ",") + p;
    return s;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Column(const json& list, const char* key) {
    std::vector<std::string> v;
    for (const json& e : list) v.push_back(e[key].get<std::string>());
    return v;
}

// Another program holding a port: the same exclusive lock the port layer takes.
class CPortHolder {
public:
    explicit CPortHolder(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CPortHolder() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Holds() const { return m_fd >= 0; }

private:
    int m_fd;
};

class CliFind : public ::testing::Test {};

TEST_F(CliFind, FindStopsAtTheFirstCameraUnlessAllIsGiven) {
    CCamsim slow({"--address", "18", "--baud", "9600"});
    CCamsim fast({"--address", "200"});
    CCamsim held({"--address", "5"});
    CPortHolder holder(held.Path());
    ASSERT_TRUE(holder.Holds());

    Cli c = RunCli({"find", "--ports", Join({slow.Path(), fast.Path()})}, CLI_LIMIT_MS);
    ASSERT_EQ(c.run.exitCode, 0) << Why(c);
    EXPECT_EQ(c.out["result"], "found");
    ASSERT_EQ(c.out["found"].size(), 1u) << Why(c);
    EXPECT_EQ(c.out["found"][0],
              (json{{"port", slow.Path()}, {"baud", 9600}, {"address", 18}, {"address_text", "018  (0x12)"}}));
    ASSERT_EQ(c.out["tried"].size(), 1u) << "the second port is not tried\n" << Why(c);
    EXPECT_EQ(c.out["tried"][0]["bauds_tried"], (json{38400, 9600}));
    EXPECT_TRUE(Has(c.run.err, "find: " + slow.Path() + " at 38400 baud")) << "progress on stderr\n" << Why(c);

    c = RunCli({"find", "--all", "--ports", Join({slow.Path(), held.Path(), fast.Path()})}, CLI_LIMIT_MS);
    ASSERT_EQ(c.run.exitCode, 0) << Why(c);
    EXPECT_EQ(Column(c.out["found"], "port"), (std::vector<std::string>{slow.Path(), fast.Path()})) << Why(c);
    EXPECT_EQ(c.out["found"][1]["baud"], 38400);
    EXPECT_EQ(c.out["found"][1]["address"], 200);
    EXPECT_EQ(Column(c.out["tried"], "outcome"), (std::vector<std::string>{"found", "busy", "found"})) << Why(c);
    EXPECT_EQ(c.out["tried"][1]["bauds_tried"], json::array()) << "a held port is not scanned";
    EXPECT_TRUE(Has(c.run.err, held.Path() + ": skipped: in use by another program")) << Why(c);
    EXPECT_TRUE(Has(c.out["message"].get<std::string>(), "1 skipped as busy")) << Why(c);
}

TEST_F(CliFind, FindWithNoCameraExitsOneAndSaysWhatItTried) {
    CCamsim empty({"--no-camera"});
    CCamsim held({"--address", "5"});
    CPortHolder holder(held.Path());
    ASSERT_TRUE(holder.Holds());
    const std::string missing = "/dev/zarvik-no-such-port";

    // In words: one line per port, saying what became of it.
    const ProcessResult r =
        RunProcess({ZARVIK_CLI_PATH, "find", "--ports", Join({empty.Path(), held.Path(), missing})}, CLI_LIMIT_MS);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out,
                    "No camera answered on 3 port(s) at 38400, 9600, 19200, 57600, 115200 baud, 1 skipped as "
                    "busy."))
        << r.out;
    EXPECT_TRUE(Has(r.out, empty.Path() + "  no answer (tried 38400, 9600, 19200, 57600, 115200)")) << r.out;
    EXPECT_TRUE(Has(r.out, held.Path() + "  skipped: in use by another program")) << r.out;
    EXPECT_TRUE(Has(r.out, missing + "  cannot open the port: No such file or directory")) << r.out;
    for (unsigned baud : EVERY_RATE)
        EXPECT_TRUE(Has(r.err, "find: " + empty.Path() + " at " + std::to_string(baud) + " baud")) << r.err;

    // The same as JSON, and a bad --ports is a usage error before any port is touched.
    const Cli c = RunCli({"find", "--ports", Join({held.Path(), missing})}, CLI_LIMIT_MS);
    EXPECT_EQ(c.run.exitCode, 1) << Why(c);
    EXPECT_EQ(c.out["result"], "not_found");
    EXPECT_EQ(c.out["found"], json::array());
    EXPECT_EQ(Column(c.out["tried"], "outcome"), (std::vector<std::string>{"busy", "port_error"})) << Why(c);
    EXPECT_EQ(RunCli({"find", "--ports", " , "}, CLI_LIMIT_MS).run.exitCode, 2);
}

TEST_F(CliFind, APortLostMidScanIsReportedAndTheSearchGoesOn) {
    CCamsim vanishing({"--no-camera", "--seconds", "0.5"});  // the adapter is pulled during its scan
    CCamsim camera({"--address", "7"});
    const Cli c = RunCli({"find", "--ports", Join({vanishing.Path(), camera.Path()})}, CLI_LIMIT_MS);
    ASSERT_EQ(c.run.exitCode, 0) << Why(c);
    EXPECT_EQ(Column(c.out["tried"], "outcome"), (std::vector<std::string>{"port_error", "found"})) << Why(c);
    // Gone during its scan, or gone by the time it was opened: never opened again at another rate.
    const std::string lost = c.out["tried"][0]["message"].get<std::string>();
    EXPECT_TRUE(Has(lost, "the port went away during the scan at 38400 baud") || Has(lost, "cannot open the port"))
        << Why(c);
    EXPECT_LE(c.out["tried"][0]["bauds_tried"].size(), 1u) << Why(c);
    EXPECT_EQ(c.out["found"][0]["address"], 7);
}

TEST_F(CliFind, CtrlCEndsTheSearchAndKeepsWhatWasFound) {
    CCamsim camera({"--address", "3"});
    CCamsim empty({"--no-camera"});
    // Ctrl-C comes once the camera is found (every port is searched at once: the empty line is then
    // still being scanned).
    ProcessOptions ctrlC;
    ctrlC.limitMs = CLI_LIMIT_MS;
    ctrlC.signalOnceErrHas = "find: " + camera.Path() + "  found";
    const Cli c = RunCli({"find", "--all", "--ports", Join({camera.Path(), empty.Path()})}, ctrlC);
    EXPECT_EQ(c.run.exitCode, 130) << Why(c);
    EXPECT_EQ(c.out["result"], "interrupted") << Why(c);
    EXPECT_EQ(Column(c.out["found"], "port"), (std::vector<std::string>{camera.Path()})) << Why(c);
    EXPECT_EQ(Column(c.out["tried"], "outcome"), (std::vector<std::string>{"found", "interrupted"})) << Why(c);
    EXPECT_TRUE(Has(c.out["message"].get<std::string>(), "found so far: 1 camera(s)")) << Why(c);
}

// Query frames' arrival times at the camera, in ms, from its log ("   12.345 rx 56 05 11 00").
// When each address was first asked, from the command's own record of its frames (-v): the step
// counts from the send on its clock, which a loaded machine can only make later, where a camera's
// reading of the frames can come late for one and on time for the next.
std::map<int, double> FirstQueryTimesMs(const std::string& verboseErr) {
    std::map<int, double> times;
    std::istringstream in(verboseErr);
    for (std::string line; std::getline(in, line);) {
        double seconds = 0;
        unsigned address = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "[ %lf] TX 56 %2X 11 00%c", &seconds, &address, &tail) == 2)
            times.emplace(int(address), seconds * 1000);
    }
    return times;
}

TEST_F(CliFind, FastStepIsLengthenedByTheAdaptersLatencyTimer) {
    // A fake sysfs whose ttyUSB0 is an FTDI adapter; the camera's pty is linked in as dev/ttyUSB0.
    const CFakeSysfs sysfs;
    const std::string root = sysfs.Root();
    constexpr int CAMERA_ADDRESS = 20;
    struct Case {
        const char* latency;
        double minStepMs;
        bool advice;
    };
    // 23 ms = the fast step at 38400 (7 ms) + the 16 ms timer; a 1 ms timer needs no advice.
    const Case cases[] = {{"16\n", 22.0, true}, {"1\n", 0.0, false}};
    for (const Case& k : cases) {
        sysfs.SetLatency(k.latency);
        CCamsim cam({"--address", std::to_string(CAMERA_ADDRESS), "--link", sysfs.Port()});
        const CSysfsRootSet rootSet(sysfs);
        const Cli c = RunCli({"-v", "query", "--fast", "--port", sysfs.Port()}, CLI_LIMIT_MS);
        EXPECT_EQ(c.out["address"], CAMERA_ADDRESS) << k.latency << Why(c);
        const std::string advice = "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
        EXPECT_EQ(Has(c.run.err, advice), k.advice) << k.latency << Why(c);
        if (k.advice) {
            EXPECT_TRUE(Has(c.run.err, "lengthened to 23 ms at 38400 baud")) << Why(c);
        }
        // The steps on average: the first send's record may come a little after its step began.
        const std::map<int, double> t = FirstQueryTimesMs(c.run.err);
        ASSERT_TRUE(t.count(0) && t.count(CAMERA_ADDRESS)) << "addresses 0.." << CAMERA_ADDRESS << "\n" << Why(c);
        EXPECT_GE((t.at(CAMERA_ADDRESS) - t.at(0)) / CAMERA_ADDRESS, k.minStepMs) << k.latency << Why(c);
    }
}

// The last event a --watch-close camera reported, once it has been quiet for a while: "closed" when no
// program holds its port any more.
std::string LastPortEvent(CCamsim& cam) {
    std::string last;
    for (std::string line; !(line = cam.Process().ReadLine(1500)).empty();) last = line;
    return last;
}

TEST_F(CliFind, EveryPortIsSearchedAtOnceAndEachKeepsItsOwnRow) {
    CCamsim empty({"--no-camera"});
    CCamsim held({"--address", "5"});
    CPortHolder holder(held.Path());
    ASSERT_TRUE(holder.Holds());
    CCamsim vanishing({"--no-camera", "--vanish-after-ms", "1000"});  // pulled during its scan at 38400
    CCamsim slow({"--address", "18", "--baud", "9600"});
    const std::vector<std::string> ports = {empty.Path(), held.Path(), vanishing.Path(), slow.Path()};

    const Cli c = RunCli({"find", "--all", "--ports", Join(ports)}, CLI_LIMIT_MS);
    ASSERT_EQ(c.run.exitCode, 0) << Why(c);
    // In the order of the list, whatever order the searches ended in; the lost and the held port
    // affect only their own rows.
    EXPECT_EQ(Column(c.out["tried"], "port"), ports) << Why(c);
    EXPECT_EQ(Column(c.out["tried"], "outcome"), (std::vector<std::string>{"no_answer", "busy", "port_error", "found"}))
        << Why(c);
    EXPECT_EQ(c.out["tried"][0]["bauds_tried"], (json{38400, 9600, 19200, 57600, 115200})) << Why(c);
    EXPECT_EQ(
        c.out["found"],
        (json::array({{{"port", slow.Path()}, {"baud", 9600}, {"address", 18}, {"address_text", "018  (0x12)"}}})));
    // At once: the camera at 9600 answered while the empty line still had rates to go.
    const std::size_t slowFound = c.run.err.find(slow.Path() + ": camera at 018");
    const std::size_t emptyLast = c.run.err.find("find: " + empty.Path() + " at 115200 baud");
    ASSERT_NE(slowFound, std::string::npos) << Why(c);
    ASSERT_NE(emptyLast, std::string::npos) << Why(c);
    EXPECT_LT(slowFound, emptyLast) << "the ports were searched one after another\n" << Why(c);

    // Without --all the first camera in the list's order is the result, although the later port's
    // camera (at 38400) answers first; the ports after it are not listed. A port named twice is
    // searched once (two searches at once would find it held by each other).
    CCamsim fast({"--address", "200"});
    const Cli first =
        RunCli({"find", "--ports", Join({empty.Path(), slow.Path(), slow.Path(), fast.Path()})}, CLI_LIMIT_MS);
    ASSERT_EQ(first.run.exitCode, 0) << Why(first);
    EXPECT_EQ(Column(first.out["tried"], "outcome"), (std::vector<std::string>{"no_answer", "found"})) << Why(first);
    EXPECT_EQ(Column(first.out["found"], "port"), (std::vector<std::string>{slow.Path()})) << Why(first);
}

TEST_F(CliFind, ASignalEndsTheSearchOfEveryPortAndReleasesThem) {
    for (int signal : {SIGINT, SIGTERM}) {
        CCamsim a({"--no-camera", "--watch-close"});
        CCamsim b({"--no-camera", "--watch-close"});
        CCamsim camera({"--address", "9", "--watch-close"});
        ProcessOptions options;
        options.limitMs = CLI_LIMIT_MS;
        options.signalOnceErrHas = "find: " + camera.Path() + "  found";  // the empty lines take about 10 s more
        options.signal = signal;
        const ProcessResult r = RunProcess(
            {ZARVIK_CLI_PATH, "--json", "find", "--all", "--ports", Join({a.Path(), b.Path(), camera.Path()})},
            options);
        EXPECT_EQ(r.exitCode, 128 + signal) << "dies by the signal, as the shell sees it\n" << r.out << r.err;
        const json out = json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << r.out << r.err;
        EXPECT_EQ(out["result"], "interrupted") << r.out;
        EXPECT_EQ(Column(out["tried"], "outcome"), (std::vector<std::string>{"interrupted", "interrupted", "found"}))
            << r.out << r.err;
        for (CCamsim* cam : {&a, &b, &camera}) EXPECT_EQ(LastPortEvent(*cam), "closed") << "every port is released";
    }
}

}  // namespace
