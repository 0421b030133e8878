// The command line's own value parsers, its exit codes and its words for port failures, as tables.
#include "cli/host/ArgChecks.h"
#include "cli/host/CliDefaults.h"
#include "cli/host/CliWords.h"
#include "cli/host/ExitStatus.h"
#include "cli/ports/PortErrorWords.h"
#include "cli/ports/PortName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#ifndef _WIN32
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Runs the command line's small helper functions on tables of input and expected answer, with the
// row's text printed on a mismatch. The tests keep no state between them, so they can run in any
// order. Several helpers answer with a bool and write a reason into a string, and the tests check
// both, since the reason is what a refused user reads. Two tests touch the process itself: one
// puts a pty on stdin for a moment, the other forks a child with its own controlling terminal.
// Port error and terminal tests are built only where POSIX calls exist.
TEST(CliInput, AddressesAreDecimalOrHexWithAPrefixAndNothingElse) {
    struct Case {
        const char* text;
        int address;  // -1: refused
    };
    // A leading zero does not mean octal: "077" is 77, and "08", no octal number at all, is 8. The
    // range is one byte, so 255 and 0xFF pass while 256 and 0x100 do not. The twenty-digit number
    // is larger than 64 bits can hold and has to be refused, not wrapped into the range.
    const Case cases[] = {
        {"0", 0},      {"12", 12},
        {"012", 12},   {"077", 77},
        {"08", 8},     {"0255", 255},
        {"255", 255},  {"0x0C", 12},
        {"0XfF", 255}, {"0x00ff", 255},
        {"000", 0},    {"256", -1},
        {"0x100", -1}, {"99999999999999999999", -1},
        {"-1", -1},    {"+1", -1},
        {"", -1},      {" 12", -1},
        {"12 ", -1},   {"12abc", -1},
        {"1e2", -1},   {"0o7", -1},
        {"0b1", -1},   {"0x", -1},
        {"0xG", -1},   {"x12", -1},
        {"1.0", -1},
    };
    for (const Case& k : cases) {
        // A start value that is neither an address nor the table's -1, so a parser that writes
        // before it refuses is caught below.
        int address = -7;
        std::string why;
        const bool ok = ParseAddress(k.text, &address, &why);
        EXPECT_EQ(ok, k.address >= 0) << '"' << k.text << '"';
        if (k.address >= 0) {
            EXPECT_EQ(address, k.address) << '"' << k.text << '"';
        } else {
            EXPECT_EQ(address, -7) << '"' << k.text << "\": untouched when refused";
            EXPECT_NE(why.find(k.text), std::string::npos) << why;
        }
    }
}

TEST(CliInput, MonitorSecondsArePlainPositiveAndAtMostAWeek) {
    struct Case {
        const char* text;
        double seconds;  // 0: refused
    };
    // The upper end is 7 * 24 * 3600 = 604800, itself accepted, with 604800.5 just past it. The
    // lower end lies between 0.0001, refused, and 0.001, accepted. NaN needs its own rows because
    // each ordered comparison with it is false, so a test for "too large" alone would let it
    // through. "0x10", "inf" and " 1" are forms strtod would take.
    const Case cases[] = {
        {"10", 10},     {"2.5", 2.5},    {"0.001", 0.001}, {"604800", 604800}, {".5", 0.5},  {"5.", 5},
        {"nan", 0},     {"NaN", 0},      {"inf", 0},       {"infinity", 0},    {"1e308", 0}, {"3e6", 0},
        {"3000000", 0}, {"604800.5", 0}, {"0", 0},         {"0.0001", 0},      {"-1", 0},    {"+1", 0},
        {"", 0},        {".", 0},        {"1.2.3", 0},     {"0x10", 0},        {" 1", 0},
    };
    for (const Case& k : cases) {
        double seconds = -7;
        std::string why;
        EXPECT_EQ(ParseSeconds(k.text, &seconds, &why), k.seconds > 0) << '"' << k.text << "\" " << why;
        // Compared exactly, not within a tolerance: the parser must arrive at the same double that
        // the compiler makes of the literal.
        EXPECT_EQ(seconds, k.seconds > 0 ? k.seconds : -7) << '"' << k.text << '"';
    }
    // The limit converts to milliseconds within an int.
    EXPECT_LT(MAX_MONITOR_SECONDS * 1000, 2147483647.0);
}

TEST(CliInput, EveryCommandEndsWith130WhenInterrupted) {
    // Sets just the two fields the table varies; the rest of the outcome keeps its defaults.
    auto outcome = [](const char* result, int exitCode) {
        CliOutcome o;
        o.result = result;
        o.exitCode = exitCode;
        return o;
    };
    struct Case {
        const char* name;
        CliOutcome outcome;
        bool signalled, outputFailed;
        int exit;
    };
    // The rows fix which cause wins. A signal turns both EXIT_OK and EXIT_FAILED into
    // EXIT_INTERRUPTED, but a port error keeps its own code. Without a signal, an interrupted
    // result still counts as interrupted, unless the output failed: then the stop came from the
    // broken stdout and the exit is EXIT_FAILED. Failed output also turns a success into
    // EXIT_FAILED.
    const Case cases[] = {
        {"a scan cut short", outcome(RESULT_INTERRUPTED, EXIT_FAILED), true, false, EXIT_INTERRUPTED},
        {"monitor ended by Ctrl-C", outcome(RESULT_MONITORED, EXIT_OK), true, false, EXIT_INTERRUPTED},
        {"a batch ended by Ctrl-C", outcome(RESULT_BATCH_ENDED, EXIT_FAILED), true, false, EXIT_INTERRUPTED},
        {"a port lost before the signal", outcome("port_lost", EXIT_PORT_ERROR), true, false, EXIT_PORT_ERROR},
        {"an interrupted result without a signal seen", outcome(RESULT_INTERRUPTED, EXIT_FAILED), false, false,
         EXIT_INTERRUPTED},
        {"stdout broke: monitor stopped", outcome(RESULT_INTERRUPTED, EXIT_FAILED), false, true, EXIT_FAILED},
        {"a found camera that could not be printed", outcome(RESULT_FOUND, EXIT_OK), false, true, EXIT_FAILED},
        {"not found and not printed", outcome(RESULT_NOT_FOUND, EXIT_FAILED), false, true, EXIT_FAILED},
        {"a plain success", outcome(RESULT_FOUND, EXIT_OK), false, false, EXIT_OK},
        {"a plain failure", outcome(RESULT_STALLED, EXIT_FAILED), false, false, EXIT_FAILED},
    };
    for (const Case& k : cases) EXPECT_EQ(ExitStatusOf(k.outcome, k.signalled, k.outputFailed), k.exit) << k.name;
}

#ifndef _WIN32
TEST(CliInput, PortFailuresAreSaidInTheOperatorsTerms) {
    struct Case {
        // The step is part of the key because one errno can mean two things: EAGAIN at OPEN is a
        // port in use, at USE it gets no words.
        PortStep step;
        int code;
        const char* words;  // a part of them; "" for none
    };
    const Case cases[] = {
        {PortStep::OPEN, EACCES, "permission denied"},
        {PortStep::OPEN, EPERM, "permission denied"},
        {PortStep::OPEN, EAGAIN, "in use by another program"},
        {PortStep::OPEN, EBUSY, "in use by another program"},
        {PortStep::OPEN, ENOENT, "zarvik-cli ports"},
        {PortStep::OPEN, ENOTTY, "not a serial port"},
        {PortStep::USE, EIO, "the port went away"},
        {PortStep::USE, ENXIO, "the port went away"},
        {PortStep::USE, EAGAIN, ""},  // a read with nothing there yet is no failure
        {PortStep::OPEN, 0, ""},
        {PortStep::OPEN, EINVAL, ""},
    };
    for (const Case& k : cases) {
        const std::string words = PortErrorWords(k.step, unsigned(k.code));
        // Emptiness is checked on its own because find("") matches at position 0 of any string and
        // would accept whatever words came back.
        if (*k.words == '\0')
            EXPECT_EQ(words, "") << std::strerror(k.code);
        else
            EXPECT_NE(words.find(k.words), std::string::npos) << std::strerror(k.code) << ": " << words;
    }
    // The plain words come first and the system's text follows in brackets. The newline added to
    // that text here must not show up in the result.
    EXPECT_EQ(OpenFailureText("/dev/ttyUSB0", EAGAIN, std::string(std::strerror(EAGAIN)) + "\n"),
              std::string("cannot open the port /dev/ttyUSB0: the port is in use by another program (") +
                  std::strerror(EAGAIN) + ")");
    // EINVAL has no words of its own, so the system's text takes their place after the colon,
    // without brackets.
    EXPECT_EQ(OpenFailureText("/dev/x", EINVAL, std::strerror(EINVAL)),
              std::string("cannot open the port /dev/x: ") + std::strerror(EINVAL));

    // A failure in use: worded from the record's code, the device named, the step and the system's
    // text kept beside the words.
    EXPECT_EQ(PortFailureText("/dev/ttyUSB0", "read()", EIO, std::strerror(EIO)),
              std::string("port error on /dev/ttyUSB0: the port went away (the adapter was unplugged or the device "
                          "closed) [read(): ") +
                  std::strerror(EIO) + ", code " + std::to_string(EIO) + "]");
    // With no words for the code, the step and system text follow the device directly instead of
    // standing in square brackets. The trailing newline is dropped before ", code".
    EXPECT_EQ(PortFailureText("/dev/x", "tcsetattr()", EINVAL, "Invalid argument\n"),
              "port error on /dev/x: tcsetattr(): Invalid argument, code " + std::to_string(EINVAL));
}

TEST(CliInput, TheGroupHintComesOnlyWhereAGroupWouldLetTheUserIn) {
    struct Case {
        // A whole st_mode in octal: 020000 marks a character device, the last three digits are the
        // owner, group and other permissions.
        unsigned mode;
        bool inGroup;
        bool helps;
    };
    // Joining helps when the group digit has both read and write and the user is not a member.
    // 020660 has 6 there; 020640 has 4, read without write; 020600 has 0. The last row shows that
    // the digit for others does not change the answer.
    const Case cases[] = {
        {020660, false, true},   // crw-rw---- root:dialout, not a member: joining helps
        {020660, true, false},   // a member already: something else refuses
        {020600, false, false},  // crw------- the group may not use it either
        {020640, false, false},  // the group may only read
        {020666, false, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PermissionGroupHelps(k.mode, k.inGroup), k.helps) << std::oct << k.mode << " " << k.inGroup;
    EXPECT_EQ(PermissionGroupHint("/nonexistent/ttyUSB9"), "") << "no device, no group to name";
}

TEST(CliInput, APortArgumentIsRefusedWhenEmptyWindowsOrOurOwnTerminal) {
    std::string why;
    for (const char* refused :
         {"", "COM3", "com12", "\\\\.\\COM7", "COM1:", "/dev/tty", "/dev/console", "/dev/ptmx", "/dev/tty0"}) {
        // Emptied each round, so a reason left by the previous name cannot satisfy the check.
        why.clear();
        EXPECT_FALSE(CheckPortArgument(refused, &why)) << '"' << refused << '"';
        EXPECT_FALSE(why.empty()) << refused;
    }
    // The comma operator finishes the call before it yields why, so find searches the reason just
    // written.
    EXPECT_NE((CheckPortArgument("COM3", &why), why).find("zarvik-cli ports"), std::string::npos) << why;
    // COM counts as a Windows name only with a number after it, so "COM" and "COMMON" pass. A path
    // that does not exist passes too: this check judges the argument, and opening the port comes
    // later.
    for (const char* taken : {"/dev/null", "/nonexistent/ttyUSB9", "COMMON", "COM", "./COM3x"})
        EXPECT_TRUE(CheckPortArgument(taken, &why)) << taken << ": " << why;

    // A pty is a port like any other, until it is this program's own stdin.
    const CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    const std::string& slave = pty.SlavePath();
    EXPECT_TRUE(CheckPortArgument(slave, &why)) << why;
    // O_NOCTTY keeps this open from making the pty the test runner's controlling terminal, which
    // would be a second ground for refusal.
    const int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slaveFd, 0);
    // Kept so that the real stdin can be put back. The ASSERTs stand before the swap because a
    // failing one returns at once and would leave the pty on stdin for later tests.
    const int savedStdin = ::dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    ::dup2(slaveFd, STDIN_FILENO);
    // Only stored here and judged after stdin is restored.
    const bool takenAsOwn = CheckPortArgument(slave, &why);
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    ::close(slaveFd);
    EXPECT_FALSE(takenAsOwn) << "the terminal on stdin";
    EXPECT_NE(why.find("own terminal"), std::string::npos) << why;
}

#ifdef __linux__
TEST(CliInput, TheControllingTerminalIsRefusedWithNoStandardStreamOnIt) {
    const CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    const std::string& slave = pty.SlavePath();
    // A child in a session of its own takes the pty as its controlling terminal, then closes it and
    // puts its standard streams on /dev/null: only the system's record still ties them.
    const pid_t pid = ::fork();
    // The child reports through its exit code, as a gtest failure recorded in it would never reach
    // the parent. _exit also skips the exit handlers and stdio buffers copied from the parent.
    if (pid == 0) {
        // A new session starts without a controlling terminal, which lets the next open assign
        // one.
        if (::setsid() < 0) ::_exit(10);
        // O_NOCTTY is left out on purpose: on Linux the first terminal a session leader opens this
        // way becomes its controlling terminal, and it stays so after the close.
        const int tty = ::open(slave.c_str(), O_RDWR);
        if (tty < 0) ::_exit(11);
        ::close(tty);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
        std::string why;
        ::_exit(CheckPortArgument(slave, &why) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken as a port; 10/11: the fixture failed";
}
#endif
#endif

TEST(CliInput, ATypoIsAnsweredWithTheNearestWord) {
    const std::vector<std::string> commands = {"ports", "query", "modify", "survey", "monitor", "find", "demo", "help"};
    const std::vector<std::string> options = {"--port", "--baud", "--fast", "--echo", "--json", "-p", "-b"};
    struct Case {
        const char* typed;
        // A reference, so the word lists must outlive the table; both are declared before it.
        const std::vector<std::string>& words;
        const char* nearest;  // "" for none
    };
    // "qurey" and "serve" both have five letters and both differ from their word by two plain
    // edits, yet only the first is answered. A swap of neighbours therefore has to cost less than
    // two separate edits.
    const Case cases[] = {
        {"qurey", commands, "query"},      // two letters swapped
        {"moniter", commands, "monitor"},  // one changed
        {"serve", commands, ""},           // "survey" is two edits away from five letters
        {"fnd", commands, "find"},         // one dropped
        {"xyz", commands, ""},
        {"--prot", options, "--port"},
        {"--bau", options, "--baud"},
        {"--jsno", options, "--json"},
        {"--verbose", options, ""},
    };
    for (const Case& k : cases) EXPECT_EQ(NearestWord(k.typed, k.words), k.nearest) << k.typed;
}

TEST(CliInput, TheLanguageFollowsTheLocaleAndTheFirstSetVariableDecides) {
    struct Case {
        const char *lcAll, *lcMessages, *lang;
        CliLanguage language;
    };
    // The order is LC_ALL, LC_MESSAGES, LANG, and the first one set ends the search even if it is
    // not Chinese: de_DE in LC_MESSAGES gives English although LANG is zh_CN. Region and character
    // set after "zh" do not matter.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, CliLanguage::English},
        {nullptr, nullptr, "C", CliLanguage::English},
        {nullptr, nullptr, "zh_CN.UTF-8", CliLanguage::Chinese},
        {nullptr, nullptr, "zh_TW.UTF-8", CliLanguage::Chinese},
        {"C.UTF-8", nullptr, "zh_CN.UTF-8", CliLanguage::English},  // LC_ALL wins
        {"", "zh_CN.GBK", "en_US.UTF-8", CliLanguage::Chinese},     // an empty one is not set
        {nullptr, "de_DE.UTF-8", "zh_CN.UTF-8", CliLanguage::English},
    };
    // An unset variable is printed as "-", since streaming a null char pointer is undefined.
    for (const Case& k : cases)
        EXPECT_EQ(LanguageOfLocale(k.lcAll, k.lcMessages, k.lang), k.language)
            << (k.lcAll ? k.lcAll : "-") << " " << (k.lcMessages ? k.lcMessages : "-") << " "
            << (k.lang ? k.lang : "-");
    CliLanguage l = CliLanguage::English;
    EXPECT_TRUE(ParseLanguage("zh", &l));
    EXPECT_EQ(l, CliLanguage::Chinese);
    // "cn" is a country code; the language code is "zh".
    EXPECT_FALSE(ParseLanguage("cn", &l));
    EXPECT_FALSE(ParseLanguage("", &l));
}

TEST(CliInput, TheConfigurationFileHoldsPortAndBaudAndNothingElse) {
    struct Case {
        const char* text;
        bool ok;
        const char* port;  // or the part of the reason
        const char* baud;
    };
    // Quotes and the spaces around "=" are optional, and an empty file is valid and leaves both
    // values empty. Baud stays text at this stage, so it is compared as "9600".
    const Case cases[] = {
        {"port = \"/dev/ttyUSB0\"\nbaud = 9600\n", true, "/dev/ttyUSB0", "9600"},
        {"# a comment\nport=/dev/ttyACM1\n", true, "/dev/ttyACM1", ""},
        {"", true, "", ""},
        {"prot = \"/dev/ttyUSB0\"\n", false, "unknown key 'prot'", ""},
        {"[query]\nport = \"/dev/ttyUSB0\"\n", false, "sections are not read", ""},
        {"port = [\"/dev/a\", \"/dev/b\"]\n", false, "needs one value", ""},
    };
    for (const Case& k : cases) {
        // Fresh for each row, so a value from an earlier text cannot pass for one from this text.
        CliDefaults d;
        std::string why;
        const bool ok = ParseConfigText(k.text, "/home/u/.config/zarvik/config", &d, &why);
        EXPECT_EQ(ok, k.ok) << k.text << ": " << why;
        if (k.ok) {
            EXPECT_EQ(d.port.value, k.port) << k.text;
            EXPECT_EQ(d.baud.value, k.baud) << k.text;
        } else {
            EXPECT_NE(why.find(k.port), std::string::npos) << why;
            EXPECT_NE(why.find("/home/u/.config/zarvik/config"), std::string::npos) << "the file is named: " << why;
        }
    }
    std::map<std::string, std::string> env = {{"HOME", "/home/u"}};
    // Asks count first because env[n] would insert an empty entry for a missing name, which would
    // then look set. The map is captured by reference, so the variable added below is seen by the
    // same function.
    const auto get = [&env](const char* n) { return env.count(n) ? env[n].c_str() : nullptr; };
    EXPECT_EQ(ConfigFilePath(get), "/home/u/.config/zarvik/config");
    env["XDG_CONFIG_HOME"] = "/etc/xdg-u";
    // HOME is still set here, so this also shows that XDG_CONFIG_HOME takes the place of HOME's
    // .config.
    EXPECT_EQ(ConfigFilePath(get), "/etc/xdg-u/zarvik/config");
}

#ifndef _WIN32
TEST(CliInput, APortNameIsThePathItIsNeverAComNumber) {
    // A name without a slash is taken relative to the current folder; "ttyUSB0" is not looked up
    // in /dev.
    for (const char* name : {"COM1-cam", "COM1", "cam", "ttyUSB0"})
        EXPECT_EQ(ResolvePort(name).device, std::string("./") + name) << "a file of the current folder";
    // One slash anywhere makes it a path, returned unchanged, even if its last part looks like a
    // COM name.
    for (const char* path : {"/dev/ttyUSB0", "./COM1", "links/COM2"}) EXPECT_EQ(ResolvePort(path).device, path);
}
#endif

}  // namespace
