// A host for the address engine with a virtual clock: it records everything the engine does
// (frames, timers, texts, boxes, buttons, refreshes, pauses, trace lines, the lock) and lets a
// test deliver bytes at given times and say what happens while a message box is open.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "protocol/AddressEngine.h"

class CFakeHost : public CAddressEngine {
public:
    using Ms = std::uint64_t;
    using Bytes = std::vector<std::uint8_t>;

    struct SentFrame {
        Ms time;
        Bytes bytes;
    };
    struct StatusText {
        Ms time;
        std::string text;
    };
    struct Box {
        Ms time;
        std::string text;
        unsigned type;
    };
    struct ButtonChange {
        Ms time;
        EngineButton button;
        bool enable;
    };
    struct Refresh {
        Ms time;
        std::string receive;
        std::string currentAddress;
    };
    struct Pause {
        Ms time;
        unsigned ms;
    };
    enum class TimerOp { Set, Kill, Fire };
    struct TimerEvent {
        Ms time;
        unsigned id;
        TimerOp op;
    };

    // ---- What the engine did ----
    std::vector<SentFrame> frames;
    std::vector<StatusText> statuses;
    std::vector<Box> boxes;
    std::vector<ButtonChange> buttonChanges;
    std::vector<Refresh> refreshes;
    std::vector<Pause> pauses;
    std::vector<TimerEvent> timerEvents;
    std::vector<std::string> traces;
    // Every host operation but the lock, in order: "send 56 00 11 00", "status <text>",
    // "button query on", "box <text>", "timer set 3", "timer kill 3", "refresh", "pause 100",
    // "trace <line>", "address" (the new-address list was read).
    std::vector<std::string> calls;
    // Every event, with where it came among the other records: calls.size() (when calls are
    // logged), boxes.size() and the box depth at that moment.
    struct Event {
        Ms time;
        EngineEvent event;
        std::size_t callIndex;
        std::size_t boxesBefore;
        int boxDepth;
    };
    std::vector<Event> events;
    // Statuses, boxes and events in one order, recorded also when calls are not: "status <text>",
    // "box <text>", "event <EventName(event)>".
    std::vector<std::string> timeline;
    bool queryEnabled = true;  // the port is open when a test starts
    bool modifyEnabled = true;

    // ---- The lock ----
    int lockDepth = 0;
    int maxLockDepth = 0;
    long locks = 0;
    long unlocks = 0;
    long unlockWithoutLock = 0;
    long hostCallsUnderLock = 0;  // any other host operation while the lock is held
    bool LockBalanced() const { return lockDepth == 0 && locks == unlocks && unlockWithoutLock == 0; }

    // ---- What the test decides ----
    int newAddressIndex = 0;
    // Called for every frame sent, after it is recorded (a simulated camera answers here).
    std::function<void(CFakeHost&, const SentFrame&)> onSend;
    // Called while a box is open; the box returns when this returns.
    std::function<void(CFakeHost&, const Box&)> onBox;
    // Called after every timer expiry and every delivered byte, nested ones included.
    std::function<void(CFakeHost&)> afterEvent;
    int boxDepth = 0;
    bool logCalls = true;

    CFakeHost() { ResetEngineGlobals(); }

    // ---- Virtual clock ----
    Ms Now() const { return m_now; }
    bool TimerArmed(unsigned id) const { return m_timers.count(id) != 0; }
    Ms TimerDue(unsigned id) const { return m_timers.at(id).due; }
    bool TimerArmedAny() const { return !m_timers.empty(); }

    // Runs every timer expiry and scheduled delivery due up to `target`, in time order; at equal
    // times deliveries come first (a sent message is handled before WM_TIMER). Timers are
    // periodic like the window's: a handler that does not stop its timer is called again.
    void AdvanceTo(Ms target) {
        for (;;) {
            const Delivery* delivery = NextDelivery(target);
            const Timer* timer = NextTimer(target);
            if (!delivery && !timer) break;
            if (delivery && (!timer || delivery->time <= timer->due)) {
                const auto it = m_deliveries.begin() + (delivery - m_deliveries.data());
                const Delivery d = *it;
                m_deliveries.erase(it);
                if (d.time > m_now) m_now = d.time;
                ReceiveByte(d.byte);
            } else {
                const unsigned id = timer->id;
                if (timer->due > m_now) m_now = timer->due;
                m_timers[id].due = m_now + m_timers[id].period;
                m_timers[id].order = m_nextOrder++;
                timerEvents.push_back({m_now, id, TimerOp::Fire});
                FireTimer(id);
            }
        }
        if (target > m_now) m_now = target;
    }
    void AdvanceBy(Ms ms) { AdvanceTo(m_now + ms); }

    // ---- Bytes from the line ----
    // Scheduled bytes arrive through the monitor thread: while a box opened inside the
    // received-byte handler is open, they wait (that thread is blocked in the handler).
    void DeliverAt(Ms time, const Bytes& bytes, Ms spacing = 0) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            m_deliveries.push_back({time + spacing * i, m_nextOrder++, bytes[i]});
        }
    }
    void DeliverAfter(Ms delay, const Bytes& bytes, Ms spacing = 0) { DeliverAt(m_now + delay, bytes, spacing); }
    bool DeliveriesPending() const { return !m_deliveries.empty(); }
    void DropDeliveries() { m_deliveries.clear(); }
    // Hands bytes to the engine now, one OnPortRxChar each.
    void Receive(const Bytes& bytes) {
        for (std::uint8_t b : bytes) ReceiveByte(b);
    }
    void ReceiveByte(std::uint8_t byte) {
        ++m_rxDepth;
        const std::intptr_t result = OnPortRxChar(byte, /*port*/ 1);
        --m_rxDepth;
        if (result != 0) ++nonZeroRxResults;
        Notify();
    }
    long nonZeroRxResults = 0;
    bool InsideRxHandler() const { return m_rxDepth > 0; }

    // ---- Helpers for reading the records ----
    std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back().text; }
    void ClearRecords() {
        frames.clear();
        statuses.clear();
        boxes.clear();
        buttonChanges.clear();
        refreshes.clear();
        pauses.clear();
        timerEvents.clear();
        traces.clear();
        calls.clear();
        events.clear();
        timeline.clear();
    }
    // "scan-found query 18", "scan-failed modify", "reply-rejected write", "write-acknowledged 18 to 42
    // reply 18", "reset-acknowledged 18 reply 18", "power-on recognised", "port-closed query".
    static std::string EventName(const EngineEvent& e) {
        static const char* const operations[] = {"none", "query", "modify"};
        static const char* const replies[] = {"query", "write", "reset"};
        const std::string op = operations[static_cast<int>(e.operation)];
        switch (e.kind) {
        case EngineEventKind::ScanFound: return "scan-found " + op + " " + std::to_string(e.address);
        case EngineEventKind::ScanFailed: return "scan-failed " + op;
        case EngineEventKind::ReplyRejected: return std::string("reply-rejected ") + replies[static_cast<int>(e.reply)];
        case EngineEventKind::WriteAcknowledged:
            return "write-acknowledged " + std::to_string(e.address) + " to " + std::to_string(e.newAddress) +
                   " reply " + std::to_string(e.replyAddress);
        case EngineEventKind::ResetAcknowledged:
            return "reset-acknowledged " + std::to_string(e.address) + " reply " + std::to_string(e.replyAddress);
        case EngineEventKind::PowerOnVerdict:
            return e.powerOn == PowerOnResult::Recognised ? "power-on recognised" : "power-on baud-suspect";
        case EngineEventKind::PortClosed: return "port-closed " + op;
        }
        return "unknown";
    }
    std::vector<std::string> EventNames() const {
        std::vector<std::string> names;
        for (const Event& e : events) names.push_back(EventName(e.event));
        return names;
    }
    // Called for every event, after it is recorded.
    std::function<void(CFakeHost&, const EngineEvent&)> onEvent;

protected:
    void HostSendBytes(const std::uint8_t* data, int count) override {
        CheckUnlocked();
        frames.push_back({m_now, Bytes(data, data + count)});
        Log("send" + HexBytes(frames.back().bytes));
        if (onSend) {
            const SentFrame copy = frames.back();  // the callback may send again
            onSend(*this, copy);
        }
    }
    void HostSetTimer(unsigned id, unsigned periodMs) override {
        CheckUnlocked();
        m_timers[id] = {id, m_now + periodMs, periodMs, m_nextOrder++};
        timerEvents.push_back({m_now, id, TimerOp::Set});
        Log("timer set " + std::to_string(id));
    }
    void HostKillTimer(unsigned id) override {
        CheckUnlocked();
        m_timers.erase(id);
        timerEvents.push_back({m_now, id, TimerOp::Kill});
        Log("timer kill " + std::to_string(id));
    }
    void HostSetStatus(const char* text) override {
        CheckUnlocked();
        statuses.push_back({m_now, text});
        Log(std::string("status ") + text);
        timeline.push_back(std::string("status ") + text);
    }
    void HostEnableButton(EngineButton button, bool enable) override {
        CheckUnlocked();
        (button == BUTTON_QUERY ? queryEnabled : modifyEnabled) = enable;
        buttonChanges.push_back({m_now, button, enable});
        Log(std::string("button ") + (button == BUTTON_QUERY ? "query" : "modify") + (enable ? " on" : " off"));
    }
    void HostMessageBox(const char* text, unsigned type) override {
        CheckUnlocked();
        boxes.push_back({m_now, text, type});
        Log(std::string("box ") + text);
        timeline.push_back(std::string("box ") + text);
        if (onBox) {
            const Box copy = boxes.back();
            ++boxDepth;
            onBox(*this, copy);
            --boxDepth;
        }
    }
    void HostRefresh() override {
        CheckUnlocked();
        refreshes.push_back({m_now, m_strReceive, m_strCurrentAddress});
        Log("refresh");
    }
    int HostGetNewAddressIndex() override {
        CheckUnlocked();
        Log("address");
        return newAddressIndex;
    }
    void HostPause(unsigned ms) override {
        CheckUnlocked();
        pauses.push_back({m_now, ms});
        Log("pause " + std::to_string(ms));
        m_now += ms;  // the UI thread is blocked: nothing is handled meanwhile
    }
    void HostTrace(const char* line) override {
        CheckUnlocked();
        traces.emplace_back(line);
        Log(std::string("trace ") + line);
    }
    void HostEngineEvent(const EngineEvent& event) override {
        CheckUnlocked();
        events.push_back({m_now, event, calls.size(), boxes.size(), boxDepth});
        timeline.push_back("event " + EventName(event));
        if (onEvent) onEvent(*this, event);
    }
    void HostLockRx() override {
        ++locks;
        ++lockDepth;
        if (lockDepth > maxLockDepth) maxLockDepth = lockDepth;
    }
    void HostUnlockRx() override {
        ++unlocks;
        if (lockDepth == 0)
            ++unlockWithoutLock;
        else
            --lockDepth;
    }

private:
    struct Timer {
        unsigned id;
        Ms due;
        unsigned period;
        std::uint64_t order;
    };
    struct Delivery {
        Ms time;
        std::uint64_t order;
        std::uint8_t byte;
    };

    void Log(std::string entry) {
        if (logCalls) calls.push_back(std::move(entry));
    }
    static std::string HexBytes(const Bytes& bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (std::uint8_t b : bytes) {
            text += ' ';
            text += digits[b >> 4];
            text += digits[b & 0x0F];
        }
        return text;
    }
    void CheckUnlocked() {
        if (lockDepth != 0) ++hostCallsUnderLock;
    }
    void FireTimer(unsigned id) {
        if (!OnTimer(id)) ++unhandledTimerFires;
        Notify();
    }
    void Notify() {
        if (afterEvent) afterEvent(*this);
    }
    const Delivery* NextDelivery(Ms target) const {
        if (m_rxDepth > 0) return nullptr;
        const Delivery* best = nullptr;
        for (const Delivery& d : m_deliveries) {
            if (d.time <= target && (!best || d.time < best->time || (d.time == best->time && d.order < best->order)))
                best = &d;
        }
        return best;
    }
    const Timer* NextTimer(Ms target) const {
        const Timer* best = nullptr;
        for (const auto& entry : m_timers) {
            const Timer& t = entry.second;
            if (t.due <= target && (!best || t.due < best->due || (t.due == best->due && t.order < best->order)))
                best = &t;
        }
        return best;
    }

public:
    long unhandledTimerFires = 0;

private:
    Ms m_now = 0;
    std::uint64_t m_nextOrder = 0;
    int m_rxDepth = 0;
    std::map<unsigned, Timer> m_timers;
    std::vector<Delivery> m_deliveries;
};
