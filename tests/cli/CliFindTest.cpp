// zarvik-cli find against simulated cameras on several pseudo-terminals (given with --ports): the
// first camera ends the search unless --all, a port another program holds is skipped, a port with
// nothing on it is tried at every rate; and --fast on an adapter with a latency timer (a fake sysfs).
#include "CliRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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
    EXPECT_TRUE(Has(c.out["tried"][0]["message"].get<std::string>(), "cannot open the port")) << Why(c);
    EXPECT_EQ(c.out["found"][0]["address"], 7);
}

TEST_F(CliFind, CtrlCEndsTheSearchAndKeepsWhatWasFound) {
    CCamsim camera({"--address", "3"});
    CCamsim empty({"--no-camera"});
    // The camera is found at once; Ctrl-C comes while the empty line is scanned.
    const Cli c = RunCli({"find", "--all", "--ports", Join({camera.Path(), empty.Path()})}, CLI_LIMIT_MS, 2500);
    EXPECT_EQ(c.run.exitCode, 130) << Why(c);
    EXPECT_EQ(c.out["result"], "interrupted") << Why(c);
    EXPECT_EQ(Column(c.out["found"], "port"), (std::vector<std::string>{camera.Path()})) << Why(c);
    EXPECT_EQ(Column(c.out["tried"], "outcome"), (std::vector<std::string>{"found", "interrupted"})) << Why(c);
    EXPECT_TRUE(Has(c.out["message"].get<std::string>(), "found so far: 1 camera(s)")) << Why(c);
}

// Query frames' arrival times at the camera, in ms, from its log ("   12.345 rx 56 05 11 00").
std::vector<double> QueryTimesMs(const std::string& logPath) {
    std::ifstream in(logPath);
    std::vector<double> times;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        double seconds = 0;
        std::string dir, b0, b1, b2;
        if (words >> seconds >> dir >> b0 >> b1 >> b2 && dir == "rx" && b0 == "56" && b2 == "11")
            times.push_back(seconds * 1000);
    }
    return times;
}

TEST_F(CliFind, FastStepIsLengthenedByTheAdaptersLatencyTimer) {
    // A fake sysfs whose ttyUSB0 is an FTDI adapter; the camera's pty is linked in as dev/ttyUSB0.
    char pattern[] = "/tmp/zarvik-latency-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string port = root + "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0";
    fs::create_directories(port + "/tty/ttyUSB0");
    fs::create_directory_symlink("../../../ttyUSB0", port + "/tty/ttyUSB0/device");
    fs::create_directories(root + "/sys/class/tty");
    fs::create_directory_symlink("../../devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", root + "/sys/class/tty/ttyUSB0");
    fs::create_directories(root + "/dev");

    constexpr int CAMERA_ADDRESS = 20;
    struct Case {
        const char* latency;
        double minStepMs;
        bool advice;
    };
    // 23 ms = the fast step at 38400 (7 ms) + the 16 ms timer; a 1 ms timer needs no advice.
    const Case cases[] = {{"16\n", 22.0, true}, {"1\n", 0.0, false}};
    for (const Case& k : cases) {
        std::ofstream(port + "/latency_timer") << k.latency;
        const std::string log = root + "/camera.log";
        CCamsim cam({"--address", std::to_string(CAMERA_ADDRESS), "--link", root + "/dev/ttyUSB0", "--log", log});
        ::setenv("ZARVIK_SYSFS_ROOT", root.c_str(), 1);
        const Cli c = RunCli({"query", "--fast", "--port", root + "/dev/ttyUSB0"}, CLI_LIMIT_MS);
        ::unsetenv("ZARVIK_SYSFS_ROOT");
        EXPECT_EQ(c.out["address"], CAMERA_ADDRESS) << k.latency << Why(c);
        const std::string advice = "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
        EXPECT_EQ(Has(c.run.err, advice), k.advice) << k.latency << Why(c);
        if (k.advice) {
            EXPECT_TRUE(Has(c.run.err, "lengthened to 23 ms at 38400 baud")) << Why(c);
        }
        // The steps as the camera saw them, on average: a frame that reaches the camera late makes
        // one interval shorter and the next longer, and a slow machine only lengthens them. (On a
        // loaded machine a late reply may let the query for the next address out too.)
        const std::vector<double> t = QueryTimesMs(log);
        ASSERT_GE(t.size(), std::size_t(CAMERA_ADDRESS + 1)) << "addresses 0.." << CAMERA_ADDRESS << "\n" << Why(c);
        EXPECT_GE((t[CAMERA_ADDRESS] - t[0]) / CAMERA_ADDRESS, k.minStepMs) << k.latency;
    }
    fs::remove_all(root);
}

}  // namespace
