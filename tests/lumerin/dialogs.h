#pragma once
// A scripted certificate dialog for the adapters' tests: answers from a queue (cancel when it
// is empty) and records every list it was shown.

#include "core/certlist.h"
#include "platform/catoken/certdialog.h"

#include <deque>
#include <string>
#include <vector>

namespace corvane::testing {

class ScriptedDialog : public catoken::CertDialog {
public:
  struct Answer {
    int button = 1;
    int entry = 0; // index of the list entry chosen; -1: none
    std::string pin;
  };
  std::deque<Answer> answers;
  std::vector<std::string> shown;

  catoken::CertDialogAnswer choose(const std::string& list) override
  {
    shown.push_back(list);
    catoken::CertDialogAnswer answer;
    answer.seleButton = 2;
    if (answers.empty())
      return answer;
    const Answer a = answers.front();
    answers.pop_front();
    answer.seleButton = a.button;
    const auto entries = SplitCertList(list);
    if (a.entry >= 0 && static_cast<std::size_t>(a.entry) < entries.size())
      answer.userCertID = entries[static_cast<std::size_t>(a.entry)];
    answer.certPW = a.pin;
    return answer;
  }
};

} // namespace corvane::testing
