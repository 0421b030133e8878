// A pseudo-terminal pair for the tests and benchmarks: the slave is the port a program opens, the
// master the device behind it, played by the test. Both ends are closed on exec, so a child started
// meanwhile holds neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CPtyPair {
public:
    struct Options {
        bool nonBlockingMaster = false;
        // The slave's settings made raw before any program opens it, so nothing is changed on the way.
        bool rawSlave = false;
        // A descriptor of the slave kept by the test: its input queue can be asked, and the master sees
        // no hang-up while it is held. Without it, a hang-up on the master means no program holds the port.
        bool holdSlave = false;
    };

    CPtyPair() : CPtyPair(Options{}) {}
    explicit CPtyPair(const Options& options);
    ~CPtyPair();
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool IsOpen() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }
    int SlaveFd() const { return m_slave; }  // -1 unless held

    void CloseSlave();
    // The device goes away: the port side sees a hang-up.
    void CloseMaster();

    // All of it, waiting for room on the master when it is full; false when it stays full or fails.
    bool Write(const std::uint8_t* data, std::size_t size);
    bool Write(const std::vector<std::uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
    // What has arrived from the port side: waits up to waitMs for the first byte, then until the line has
    // been quiet for quietMs.
    std::vector<std::uint8_t> ReadSome(int waitMs, int quietMs = 20);
    // Until exactly count bytes have arrived or waitMs has passed.
    std::vector<std::uint8_t> ReadExactly(std::size_t count, int waitMs);

    // Bytes the port side has not read yet (asked through the held slave); -1 when it cannot be asked.
    int PendingAtSlave() const;
    // True while some process holds the slave open (the master sees no hang-up).
    bool SlaveHeld() const;
    // The terminal's size as a program on the slave sees it.
    void SetWindowSize(unsigned short rows, unsigned short columns);

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};
