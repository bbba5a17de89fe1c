/*
 * Loads a project from a minimal XML file, overrides the fields a test cares about and passes it
 * with the session, certificate code and prompts to BindCertificate. The callbacks set in the
 * constructor capture the rig, so log lines and sleeps land in its own members. A test adjusts the
 * services first, then calls run, then reads the prompts, log, session and certcode.
 */
#pragma once
// What the binding's tests share: a loaded project with the fields the check reads, the
// request's recipients, a recording log and a scaled clock.

#include "app/certbinding/certbinding.h"
#include "model/project.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// The quote, the non-ASCII text and the JSON inside initInfo have to survive escaping; the EQB
// tests compare the resulting input byte for byte, so a changed default breaks them.
struct ProjectValues {
  std::string haskey = "1";
  std::string gysmc = "康达医疗";
  std::string gysKeyid = "CERT-001";
  std::string appId = "app-7";
  std::string appSecret = "s3cr\"et-秘密";
  std::string initInfo = "{\"k\":1}";
};

// A recording log sink, safe for request threads.
class LogRecord {
public:
  void add(std::string_view line)
  {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  // Returns a copy, so callers can walk it while other threads keep adding.
  std::vector<std::string> lines() const
  {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has(const std::string& line) const
  {
    // Must not hold the lock here: lines() takes the same non-recursive mutex.
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // True when some line contains `part`.
  bool mentions(const std::string& part) const
  {
    for (const std::string& line : lines())
      if (line.find(part) != std::string::npos)
        return true;
    return false;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class BindRig {
public:
  explicit BindRig(const ProjectValues& values = {})
  {
    WriteBytes(dir / "project.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT><ID>P-1</ID></PROJECT>\n");
    project = model::LoadPROJECT(dir / "project.xml");
    project.setHASKEY(values.haskey);
    project.setGYSMC(values.gysmc);
    project.setGysKeyid(values.gysKeyid);
    project.setAppId(values.appId);
    project.setAppSecret(values.appSecret);
    project.setInitInfo(values.initInfo);
    services.log = [this](std::string_view line) { log.add(line); };
    // Counts the requested time without waiting by default: five steps of 200 ms give sleeps 5 and
    // sleptMs 1000 at once. A positive realSleep adds a real pause per step.
    services.sleep = [this](std::chrono::milliseconds step) {
      sleptMs += static_cast<int>(step.count());
      ++sleeps;
      if (realSleep.count() > 0)
        std::this_thread::sleep_for(realSleep);
    };
  }

  BindingOutcome run(std::int32_t kind)
  {
    BindingRequest request{project, kind, session, certcode, prompts};
    return BindCertificate(request, services);
  }

  // The modal messages as (text, caption, icon).
  struct Box {
    std::string text, caption;
    PromptIcon icon;
    bool operator==(const Box&) const = default;
  };
  std::vector<Box> boxes() const
  {
    std::vector<Box> out;
    for (const PromptEvent& e : prompts.of("message"))
      out.push_back({e.text, e.caption, e.icon});
    return out;
  }

  TempDir dir;
  model::XMLPROJECT project;
  ProjectSession session;
  std::string certcode;
  FakePrompts prompts;
  LogRecord log;
  CertBindingServices services;
  std::atomic<int> sleeps{0};
  std::atomic<int> sleptMs{0};
  std::chrono::milliseconds realSleep{0}; // how long one 200 ms step really lasts
};

// GoogleTest finds this by the argument's namespace and uses it to print a Box when a comparison
// fails.
inline void PrintTo(const BindRig::Box& box, std::ostream* os)
{
  *os << "{" << box.text << " | " << box.caption << " | " << static_cast<int>(box.icon) << "}";
}

} // namespace corvane::testing
