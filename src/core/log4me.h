#pragma once
// log4me, the suite's file logger. Every program of the suite links it and writes its
// progress and diagnostic labels through LogInfo, from the UI thread and worker threads.
//
// Switched by "log4me.ini" in the program folder (ProgramDir()), section [log4me]:
//   path   the log folder below the program folder (default "logs"; empty: the program
//          folder itself; "\" is taken as "/")
//   level  "debug", "info" or "error", in any letter case (default "info"); "debug" and
//          "info" write LogInfo lines, anything else writes nothing
// No "log4me.ini" (or one that is not a readable file): nothing is logged and no folder is
// made; a refused one (a NUL byte in it) counts as none, and "log4me_err.log" says why. One
// file a day, "<log folder>/yyyy-mm-dd.log", lines "hh:nn:ss.zzz [info ]text" ending in
// CR LF, in the ANSI code page (CP936; unmappable characters become '?'). A line that cannot
// be written goes, with its reason, to "log4me_err.log" in the program folder. The logs are
// private (they carry login tids): folders the logger makes are 0700, the log files and the
// error file 0600 (an older one open to others is closed to them).
// The settings are read again at most once a second, and only while a line is written: once
// a re-read has switched logging off it stays off until the program starts again.
//
// The logger starts and stops explicitly, so that what a test sees never depends on the
// order of static initialization: main() calls log4me::Start() first thing (or keeps a
// log4me::Session for its whole run) and log4me::Stop() last. Before Start and after Stop,
// LogInfo writes nothing.

#include <functional>
#include <string_view>

namespace corvane {

// Writes "[info ]" + text as one log line when info logging is on; otherwise does nothing.
// `text` is UTF-8; a NUL in it ends the text (the line keeps its CR LF), and a CR or LF in it
// is written as the two characters "\r" or "\n", so one call writes exactly one line. Never
// throws and never blocks the caller for longer than one line's write. Safe from any thread.
void LogInfo(std::string_view text);

namespace log4me {

// Reads the settings and writes "log4me:application starting....". Calling it again starts
// afresh (the open log file is closed, the settings are read again).
void Start();

// Writes "log4me:application stoping....", closes the log file and switches logging off.
void Stop();

// Stop(), then frees the logger's state: for a library unloaded while its program runs (each
// module has its own logger), called when no thread of the library logs any more. A later
// LogInfo or Start makes a fresh state.
void Unload();

// Start() on construction, Stop() on destruction: one of these at the top of main().
class Session {
public:
  Session() { Start(); }
  ~Session() { Stop(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// True when LogInfo currently writes lines.
bool InfoEnabled();

// A local date and time to the millisecond.
struct LocalTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The local time now, from the system clock.
LocalTime LocalNow();

// Replaces the clock that stamps lines, names the day's file and times the settings
// re-read; an empty function goes back to LocalNow. Called under the logger's lock.
void SetClockForTesting(std::function<LocalTime()> clock);

} // namespace log4me
} // namespace corvane
