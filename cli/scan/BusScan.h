// The scan of the bus with the CLI's own queries, under the attribution rule: every address asked in
// turn, a step hit by other bytes asked again once the line is quiet, every camera confirmed by a
// second query that gets the same reply. query, find and modify stop at the first camera; survey
// asks every address.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"
#include "cli/scan/LineExchange.h"

#include <string>
#include <vector>

// How long an ask of one address (a confirmation, a check of the new address) waits for its reply to
// begin: a reply 60 ms late still falls inside, and the window stays short of a field master's
// 100 ms polling period, so that an ask hit by one poll is clear when it is asked again after it.
constexpr unsigned VERIFY_WINDOW_MS = 70;
// How often one address is asked at most when other bytes keep hitting its window.
constexpr int STEP_ASKS_LIMIT = 4;

struct ScanCamera {
    int address = 0;
    std::string version;
    Bytes reply;       // the reply as it came (its stray bytes not included)
    std::string note;  // stray bytes around it, in words ("" for none)
    Bytes glitch;      // the stray bytes after it
};

struct ScanResult {
    std::vector<ScanCamera> cameras;  // confirmed, in the order found
    std::vector<SurveyFault> faults;  // replies that collided with each other, every time asked
    std::vector<Bytes> faultBytes;    // what each fault's last ask heard
    std::vector<int> unasked;         // addresses whose every ask was hit by other traffic
    std::vector<int> unconfirmed;     // replies that did not come again when asked again
    int reached = 0;                  // the last address asked
    ExchangeResult cut;               // how the scan was cut short, if it was (cut.Ended())
    bool echoStop = false;            // our own frames came back and --echo was not given
};

struct WireStep;

struct ScanPlan {
    unsigned stepMs = 0;
    bool stopAtFirst = false;
    const WireStep* wire = nullptr;  // survey --fast: each step paced by the wire (cli/scan/WireStep.h)
};

ScanResult ScanBus(CCliHost& host, const ScanPlan& plan);
// The bound of a scan of every address at stepMs: each step with its quiet gap and its wait for a
// reply under way, every step asked a second time, the confirmations, the late grace.
std::int64_t ScanBoundMs(unsigned stepMs, unsigned baud);

// Asks `address` on a quiet line until an answer stands clear of other traffic (STEP_ASKS_LIMIT
// asks at most): the camera's reply when exactly one came from it. Where it answers, *reply holds
// the reply's bytes; *garbled says whether reply-like bytes that were no whole reply came.
struct AskResult {
    bool answered = false;  // a credited reply of this address
    bool garbled = false;   // reply-like bytes that were no whole reply, on a line otherwise quiet
    bool clear = false;     // one ask at least was free of other traffic
    ScanCamera camera;
    Bytes received;      // the bytes of the last ask
    ExchangeResult cut;  // Ended(): the asks were cut short
};
AskResult AskAddress(CCliHost& host, int address, unsigned windowMs);

// The result code and exit status of a command cut short by x (port gone, Ctrl-C, bound, busy line).
void SetCutShort(CliOutcome* o, const ExchangeResult& x, const std::string& where);
// Listen before talking (ListenBeforeTalking). False, with *o saying so, when the line never went
// quiet or the listen was cut short: nothing is sent then.
bool ListenFirst(CCliHost& host, CliOutcome* o);
// The same with the listen's length and the quiet it ends on given (ListenBeforeTalking).
bool ListenFirst(CCliHost& host, CliOutcome* o, std::int64_t listenMs, std::int64_t quietMs);
// The line object of the outcome, from the host's line record.
void NoteLine(const CCliHost& host, CliOutcome* o);
// The outcome of a command on the line, complete: its line object and what FinishOutcome adds.
CliOutcome Finished(CCliHost& host, CliOutcome o, std::int64_t startMs);
