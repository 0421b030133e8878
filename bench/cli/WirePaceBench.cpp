// Scans at the wire's pace, side by side for several builds of zarvik-cli: the whole process of
// `survey --fast` at 38400 and 115200 baud on a line without latency and at 38400 through an adapter
// with a 16 ms latency timer, against simulated cameras with wire timing (one answers 3 ms late, one
// spaces its bytes out); and `find` over several ports, camera on the last, against `find` on the
// slowest single port. Prints seconds and ratios, every camera found and every talk-over the
// simulated line recorded (a byte of the tool's sent while a camera was sending); never fails on speed.
//
// bench_cli_wire_pace [--runs N] [--find-ports N] [--no-find] [--no-survey] [LABEL=PATH-TO-ZARVIK-CLI ...]
// Without a LABEL=PATH the zarvik-cli of this build is measured.
#include "camsim/SimRunner.h"
#include "tests/support/SpawnedChild.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Build {
    std::string label, path;
};

// The cameras of the survey runs: 18 begins its replies 3 ms late, 200 leaves 100 us between its bytes.
const std::vector<std::uint8_t> CAMERAS = {5, 18, 200};
constexpr int LATE_CAMERA = 18;
constexpr int LATE_US = 3000;
constexpr int SPACED_CAMERA = 200;
constexpr int SPACED_GAP_US = 100;

struct SurveyCase {
    unsigned baud;
    int latencyMs;
    double targetS;
};
constexpr SurveyCase SURVEYS[] = {{38400, 0, 1.6}, {115200, 0, 1.0}, {38400, 16, 2.5}};
constexpr double FIND_TARGET_RATIO = 1.3;

// A simulated line of its own in a thread, with a log that records its talk-overs.
class CLine {
public:
    CLine(SimConfig config, const std::string& dir, const std::string& name) {
        config.logPath = dir + "/" + name + ".log";
        m_log = config.logPath;
        m_sim = std::make_unique<CSimRunner>(std::move(config));
        std::string error;
        if (!m_sim->Open(&error)) {
            std::fprintf(stderr, "cannot start the simulated line: %s\n", error.c_str());
            std::exit(2);
        }
        m_thread = std::thread([this] { m_sim->Run(nullptr); });
    }
    ~CLine() {
        m_sim->Stop();
        m_thread.join();
    }
    const std::string& Port() const { return m_sim->PortPath(); }
    // From the first frame the line heard to the last: the scan itself, without the listening before it.
    double ScanSeconds() const {
        std::ifstream in(m_log);
        double first = -1, last = -1;
        for (std::string line; std::getline(in, line);) {
            double t = 0;
            char rx[8] = {0};
            if (std::sscanf(line.c_str(), "%lf %7s", &t, rx) == 2 && std::string(rx) == "rx") {
                if (first < 0) first = t;
                last = t;
            }
        }
        return first < 0 ? 0 : last - first;
    }
    int TalkOvers() const {
        std::ifstream in(m_log);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(SIM_LOG_TALK_OVER) != std::string::npos;
        return n;
    }

private:
    std::unique_ptr<CSimRunner> m_sim;
    std::string m_log;
    std::thread m_thread;
};

struct Result {
    double seconds = 0;
    nlohmann::json out;
};

// Runs the program to its end with stdout gathered and stderr dropped; the whole process's time.
Result RunProgram(const std::vector<std::string>& argv, const std::string& sysfsRoot) {
    SpawnOptions options;
    options.stderrPath = "/dev/null";
    if (!sysfsRoot.empty()) options.env = {{"ZARVIK_SYSFS_ROOT", sysfsRoot}};
    std::string text;
    const Clock::time_point start = Clock::now();
    CSpawnedChild child;
    if (!child.Start(argv, options)) std::exit(2);
    child.Finish(-1, [&text](CSpawnedChild::Pipe, const char* data, std::size_t size) { text.append(data, size); });
    Result r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.out = nlohmann::json::parse(text, nullptr, false);
    return r;
}

// A fake sysfs in which ttyUSB0 is an FTDI adapter with the given latency timer; the line is linked in
// as its dev/ttyUSB0.
std::string FakeSysfs(const std::string& dir, int latencyMs) {
    const std::string root = dir + "/sysfs";
    const std::string port = root + "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0";
    fs::create_directories(port + "/tty/ttyUSB0");
    fs::create_directory_symlink("../../../ttyUSB0", port + "/tty/ttyUSB0/device");
    fs::create_directories(root + "/sys/class/tty");
    fs::create_directory_symlink("../../devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", root + "/sys/class/tty/ttyUSB0");
    fs::create_directories(root + "/dev");
    std::ofstream(port + "/latency_timer") << latencyMs << "\n";
    return root;
}

std::string CameraList(const nlohmann::json& out) {
    std::string s;
    if (out.is_object() && out.contains("cameras"))
        for (const nlohmann::json& c : out["cameras"])
            s += (s.empty() ? "" : ",") + std::to_string(c.value("address", -1));
    return s.empty() ? "none" : s;
}

void Surveys(const std::vector<Build>& builds, int runs, const std::string& dir) {
    std::printf("survey --fast, cameras at 5, 18 (3 ms late) and 200 (100 us between its bytes), wire timing\n");
    for (const SurveyCase& k : SURVEYS) {
        std::vector<std::vector<double>> times(builds.size());
        for (int run = 0; run < runs; ++run) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                const std::string caseDir = dir + "/survey-" + std::to_string(k.baud) + "-" +
                                            std::to_string(k.latencyMs) + "-" + std::to_string(run) + "-" +
                                            std::to_string(b);
                fs::create_directories(caseDir);
                SimConfig config;
                config.addresses = CAMERAS;
                config.knobs.baud = k.baud;
                config.knobs.quirks = {{std::uint8_t(LATE_CAMERA), LATE_US, 0},
                                       {std::uint8_t(SPACED_CAMERA), 0, SPACED_GAP_US}};
                config.wireTime = true;
                config.latencyMs = k.latencyMs;
                std::string sysfs;
                if (k.latencyMs > 0) {
                    sysfs = FakeSysfs(caseDir, k.latencyMs);
                    config.link = sysfs + "/dev/ttyUSB0";
                }
                CLine line(config, caseDir, "line");
                const std::string port = k.latencyMs > 0 ? config.link : line.Port();
                const Result r = RunProgram(
                    {builds[b].path, "--json", "survey", "--fast", "--baud", std::to_string(k.baud), "--port", port},
                    sysfs);
                const std::string cams = CameraList(r.out);
                std::printf(
                    "  %6u baud, latency %2d ms, run %d, %-8s %6.2f s (first to last query %5.2f s)  cameras %-10s "
                    "talk-overs %d%s\n",
                    k.baud, k.latencyMs, run + 1, builds[b].label.c_str(), r.seconds, line.ScanSeconds(), cams.c_str(),
                    line.TalkOvers(), cams == "5,18,200" ? "" : "  (not every camera)");
                times[b].push_back(r.seconds);
            }
        }
        std::vector<double> median(builds.size(), 0);
        std::printf("  %6u baud, latency %2d ms: median (worst)", k.baud, k.latencyMs);
        for (std::size_t b = 0; b < builds.size(); ++b) {
            std::vector<double>& t = times[b];
            std::sort(t.begin(), t.end());
            median[b] = t[t.size() / 2];
            std::printf("  %s %.2f s (%.2f s) = %.2f x the %.1f s target", builds[b].label.c_str(), median[b], t.back(),
                        median[b] / k.targetS, k.targetS);
        }
        if (builds.size() > 1)
            std::printf("  %s/%s %.2f", builds.back().label.c_str(), builds.front().label.c_str(),
                        median.back() / median.front());
        std::printf("\n");
    }
}

void Finds(const std::vector<Build>& builds, int ports, const std::string& dir) {
    std::printf(
        "find over %d ports (an empty line on each, the camera at 200 on the last) against find on one empty "
        "port\n",
        ports);
    for (std::size_t b = 0; b < builds.size(); ++b) {
        const std::string caseDir = dir + "/find-" + std::to_string(b);
        fs::create_directories(caseDir);
        std::vector<std::unique_ptr<CLine>> lines;
        std::string list;
        for (int i = 0; i < ports; ++i) {
            SimConfig config;
            if (i + 1 < ports)
                config.addresses.clear();
            else
                config.addresses = {200};
            config.wireTime = true;
            lines.push_back(std::make_unique<CLine>(config, caseDir, "port" + std::to_string(i)));
            list += (list.empty() ? "" : ",") + lines.back()->Port();
        }
        const Result one = RunProgram({builds[b].path, "--json", "find", "--ports", lines.front()->Port()}, "");
        const Result all = RunProgram({builds[b].path, "--json", "find", "--ports", list}, "");
        int talkOvers = 0;
        for (const auto& l : lines) talkOvers += l->TalkOvers();
        const bool found = all.out.is_object() && all.out.value("result", "") == "found" &&
                           all.out["found"].size() == 1 && all.out["found"][0].value("address", -1) == 200;
        std::printf("  %-8s one port %6.2f s, %d ports %6.2f s = %.2f x one port (target %.1f)  %s  talk-overs %d\n",
                    builds[b].label.c_str(), one.seconds, ports, all.seconds, all.seconds / one.seconds,
                    FIND_TARGET_RATIO, found ? "camera found" : "camera NOT found", talkOvers);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, findPorts = 8;
    bool find = true, survey = true;
    std::vector<Build> builds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--find-ports" && i + 1 < argc)
            findPorts = std::atoi(argv[++i]);
        else if (a == "--no-find")
            find = false;
        else if (a == "--no-survey")
            survey = false;
        else if (a.find('=') != std::string::npos)
            builds.push_back({a.substr(0, a.find('=')), a.substr(a.find('=') + 1)});
        else {
            std::fprintf(stderr,
                         "usage: bench_cli_wire_pace [--runs N] [--find-ports N] [--no-find] [--no-survey] "
                         "[LABEL=PATH ...]\n");
            return 2;
        }
    }
    if (builds.empty()) builds.push_back({"this", ZARVIK_CLI_PATH});
    if (runs < 1 || findPorts < 2) return 2;
    char pattern[] = "/tmp/zarvik-wire-pace-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    const std::string dir = pattern;
    if (survey) Surveys(builds, runs, dir);
    if (find) Finds(builds, findPorts, dir);
    fs::remove_all(dir);
    return 0;
}
