// The flags of zarvik-camsim, with CLI11.
#include "camsim/CamsimOptions.h"

#include "ZarvikVersion.h"
#include "platform/CommandLineParse.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>

namespace {

// The value of one hex digit in either case, or -1 for any other character: 'F' becomes 'f', then
// 5 + 10 = 15.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // std::tolower is undefined for a negative char, hence the cast to unsigned char first.
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

// Reads two digits per byte, with spaces and commas allowed between bytes but not inside one: "FF
// 00", "FF,00" and "FF00" all give 255 and 0, while "F 0" fails. Text without digits succeeds with
// no bytes. After a failure *out holds the bytes read up to there, so the caller must look at the
// result first.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == ',') {
            ++i;
            continue;
        }
        // A single digit left at the end is an error, not a short byte.
        if (i + 1 >= text.size()) return false;
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(std::uint8_t(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// Turns the escapes of --banner into their characters. A backslash before any other character just
// drops out, so a doubled one gives one backslash; a backslash at the very end stays as it is.
std::string UnescapeText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() + 0 && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. Without two hex digits after it the x is
            // taken as a plain character.
            out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else
            out += c;
    }
    return out;
}

// Returns -1 when the simulation can run, 2 for a bad command line, or else what ParseCommandLine
// gave. CLI11 writes most options straight into *config, where a value stays as the caller set it
// if its flag is absent. Options that need converting or checking against each other go to locals
// first and are applied after the parse.
int ParseCamsimArgs(int argc, char** argv, SimConfig* config) {
    CLI::App app{
        "zarvik-camsim: a simulated RS485 serial camera on a pseudo-terminal or a serial port.\n"
        "Prints the port to open on stdout (one line), then answers the camera frames until killed.",
        "zarvik-camsim"};
    app.set_version_flag("--version", ZARVIK_VERSION_LINE("zarvik-camsim"));

    // Kept as int so that the range check sees the number typed; narrowed to a byte first, 256
    // would pass as 0.
    std::vector<int> addresses;
    std::string stray, banner;
    // Tells a banner that was given from one that was not, which the text alone cannot do when it
    // is empty. With an empty banner a camera sends no power-on text.
    bool bannerGiven = false;
    CameraKnobs& k = config->knobs;
    app.add_option("--address", addresses,
                   "bus address of a camera on the line (0..255, default 18); repeat for several cameras, "
                   "give one twice for a collision")
        ->check(CLI::Range(0, 255));
    std::vector<int> late;
    app.add_option("--late-address", late,
                   "a camera at this address plugged in --plug-in-ms after the start (it powers on then); "
                   "repeatable")
        ->check(CLI::Range(0, 255));
    app.add_option("--plug-in-ms", k.plugInMs, "when the --late-address cameras are plugged in (default 2000)")
        ->check(CLI::Range(0, 3600000));
    app.add_option("--reply-delay-ms", k.replyDelayMs, "pause before each reply")->check(CLI::Range(0, 60000));
    // These hold the raw A:MS and A:US items, split at commas, until the loop near the end turns
    // them into quirks.
    std::vector<std::string> slowReplies, spacedReplies;
    app.add_option("--slow-reply", slowReplies,
                   "A:MS: camera A begins each reply MS ms later than the others (A:MS,...)")
        ->delimiter(',');
    app.add_option("--spaced-reply", spacedReplies, "A:US: camera A leaves US microseconds between its reply bytes")
        ->delimiter(',');
    app.add_flag("--wire-time", config->wireTime,
                 "the tool's bytes take their time on the line; a byte sent while a camera sends is logged as a "
                 "talk-over (with --log)");
    app.add_option("--latency-ms", config->latencyMs,
                   "an adapter's latency timer: what the line carries reaches the tool in bursts, held up to MS ms")
        ->check(CLI::Range(0, 255));
    app.add_option("--stray", stray, "hex bytes sent in front of the first reply, e.g. \"FF 00\"");
    std::string glitch;
    app.add_option("--glitch", glitch, "hex bytes sent right before every reply, as a line at its turn-around");
    app.add_option("--poller", k.foreign.pollerPeriodMs,
                   "another master on the line polls its slave (Modbus RTU) every MS; the slave answers")
        ->check(CLI::Range(1, 3600000));
    app.add_flag("--noise", k.foreign.noise,
                 "bursts of noise 20..250 ms apart, some shaped like a camera's query reply (76 xx 11 00 ...)");
    app.add_option("--seed", k.foreign.seed, "the sequence of --noise (default 1)")->check(CLI::Range(1u, 0xFFFFFFFFu));
    // The whole reply is 5 header bytes and 11 of version text, so 16 cuts nothing. The cut comes
    // before the bytes of --extra are added: 4 here with --extra 2 sends 6 bytes.
    app.add_option("--truncate", k.truncate, "cut the query reply to N bytes")->check(CLI::Range(0, 16));
    app.add_option("--extra", k.extra, "send N bytes 00 after the 16 of the query reply")->check(CLI::Range(0, 1000));
    app.add_flag("--bad-write-reply", k.badWriteReply, "answer the address write with a failure status");
    app.add_flag("--no-write-reply", k.noWriteReply, "take the new address without answering the write");
    app.add_flag("--no-reset-reply", k.noResetReply, "reset without answering the reset frame");
    app.add_option("--reset-reply-delay-ms", k.resetReplyDelayMs,
                   "answer the reset this much later (the camera restarts on time all the same)")
        ->check(CLI::Range(0, 60000));
    // The address waiting for the next reset is left alone, so the camera comes back from it under
    // the old one.
    app.add_flag("--keep-address", k.keepAddress, "acknowledge the address write but keep the old address");
    app.add_option("--done-reply-address", k.doneReplyAddress,
                   "the write and reset replies name this address instead of the camera's own")
        ->check(CLI::Range(0, 255));
    app.add_option("--vanish-after-ms", config->vanishAfterMs,
                   "the device goes away after MS: both ends of the pty are closed and the simulator ends")
        ->check(CLI::Range(0, 3600000));
    app.add_flag("--stream", config->stream, "send noise at the line rate without a pause, as a streaming device");
    app.add_flag("--flood", config->flood, "send noise as fast as the port takes it");
    app.add_option("--banner", banner, "power-on text (\\r \\n \\t \\xHH understood)")->each([&](const std::string&) {
        bannerGiven = true;
    });
    app.add_flag("--power-on", k.powerOn, "send the power-on text at start");
    app.add_option("--power-on-delay-ms", k.powerOnDelayMs, "with --power-on: send it this long after the start")
        ->check(CLI::Range(0, 3600000));
    bool noCamera = false;
    app.add_flag("--no-camera", noCamera, "no camera on the line: nothing answers (with --echo, only the echo)");
    app.add_flag("--echo", k.echo, "echo every received byte back, as some RS485 adapters do");
    // Wider than the five rates a camera is set to, on purpose: a camera at a rate no tool offers
    // is one of the faults the simulator stages.
    app.add_option("--baud", k.baud, "line speed; a pty's other side must configure the same or the bytes are garbled")
        ->check(CLI::IsMember({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400}));
    app.add_option("--link", config->link, "keep a symlink at PATH to the pty's slave");
    app.add_option("--device", config->device, "answer on this serial device instead of a pty");
    app.add_option("--log", config->logPath, "record every received frame, with a timestamp");
    app.add_option("--seconds", config->seconds, "stop after S seconds")->check(CLI::PositiveNumber);
    app.add_flag("--watch-close", config->watchClose,
                 "do not hold the pty open; print \"closed\"/\"opened\" when the other side closes or reopens it");

    const int parsed = ParseCommandLine(app, argc, argv, [](const char* what) {
        std::fprintf(stderr, "zarvik-camsim: %s\n", what);
        return 2;
    });
    // The checks below rely on a finished parse, so any other outcome goes back to the caller at
    // once.
    if (parsed != COMMAND_LINE_PARSED) return parsed;
    if (noCamera && !addresses.empty()) {
        std::fprintf(stderr, "zarvik-camsim: --no-camera and --address exclude each other\n");
        return 2;
    }
    for (int a : late) config->lateAddresses.push_back(std::uint8_t(a));
    // With neither --address nor --late-address the caller's list stands. Late cameras alone, or
    // --no-camera, leave the line empty at the start.
    if (noCamera || (addresses.empty() && !late.empty())) config->addresses.clear();
    // Given addresses replace the caller's list instead of adding to it. Duplicates are kept,
    // since two cameras at one address are how a collision is staged.
    if (!addresses.empty()) {
        config->addresses.clear();
        for (int a : addresses) config->addresses.push_back(std::uint8_t(a));
    }
    if (!stray.empty() && !ParseHexBytes(stray, &k.stray)) {
        std::fprintf(stderr, "zarvik-camsim: --stray: not a list of hex bytes: %s\n", stray.c_str());
        return 2;
    }
    if (!glitch.empty() && !ParseHexBytes(glitch, &k.glitch)) {
        std::fprintf(stderr, "zarvik-camsim: --glitch: not a list of hex bytes: %s\n", glitch.c_str());
        return 2;
    }
    if (bannerGiven) k.banner = UnescapeText(banner);
    // The first pass takes the --slow-reply items, the second the --spaced-reply ones, with the
    // same checks for both.
    for (int spaced = 0; spaced < 2; ++spaced)
        for (const std::string& item : spaced ? spacedReplies : slowReplies) {
            int address = -1, amount = -1;
            char end = 0;
            // The %c catches anything after the second number: "18:50" converts 2 fields, "18:50x"
            // 3 and "18" only 1. The limit of 1000000 also keeps the step from ms to us within an
            // int, at 1000000000 at most.
            if (std::sscanf(item.c_str(), "%d:%d%c", &address, &amount, &end) != 2 || address < 0 || address > 255 ||
                amount < 0 || amount > 1000000) {
                std::fprintf(stderr, "zarvik-camsim: %s: not ADDRESS:AMOUNT: %s\n",
                             spaced ? "--spaced-reply" : "--slow-reply", item.c_str());
                return 2;
            }
            // Each address gets one entry, because a camera keeps only the last quirk that names
            // it and a second entry would hide the first. So --slow-reply 18:50 with
            // --spaced-reply 18:300 makes one quirk of 50000 us late and 300 us between bytes. An
            // item repeated for the same camera overwrites the earlier amount.
            CameraQuirk* q = nullptr;
            for (CameraQuirk& have : k.quirks)
                if (have.address == address) q = &have;
            if (!q) {
                k.quirks.push_back(CameraQuirk{});
                // Taken after push_back, which may move the entries and leave older pointers
                // dangling.
                q = &k.quirks.back();
                q->address = std::uint8_t(address);
            }
            (spaced ? q->byteGapUs : q->replyLateUs) = spaced ? amount : amount * 1000;
        }
    if (!config->device.empty() && (config->watchClose || !config->link.empty())) {
        std::fprintf(stderr, "zarvik-camsim: --link and --watch-close apply to a pty, not to --device\n");
        return 2;
    }
    return -1;
}
