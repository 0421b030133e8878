// Debug-log lines on POSIX go nowhere unless a sink is set: stderr belongs to the command line's
// own messages.
void WriteDefaultTrace(const char* /*line*/) {}
