#pragma once
// The certificate list that a key's control hands to the certificate dialog, and the
// dialog's choice rules, without any widget. A list is a run of entries, each a display
// name, "||" and an identifier (a container name, a key serial number), and each followed by
// "&&&": "A||c1&&&B||c2&&&". The dialog answers with the whole entry; the caller takes the
// part after the first "||".

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Splits at every "&&&", keeping the piece after the last separator as a final element: a
// well-formed list ends with an empty element. "" gives no elements.
std::vector<std::string> SplitCertList(std::string_view list);

// The text before the first "||" of an entry; "" when the entry has none.
std::string CertEntryDisplay(std::string_view entry);
// The text after the first "||" of an entry; "" when the entry has none.
std::string CertEntryIdentifier(std::string_view entry);

// Overwrites a secret's bytes before emptying it, so the password does not linger in memory.
void WipeSecret(std::string& secret);

// State of the certificate dialog between being shown and being closed.
//
// Every row shown can be chosen and gives back the entry it shows: empty elements get no
// row, and a last entry without the closing "&&&" is shown and chosen like the others.
class CertChoice {
public:
  enum Button { NothingPressed = 0, OkPressed = 1, CancelPressed = 2 };

  CertChoice() = default;
  CertChoice(const CertChoice&) = delete;
  CertChoice& operator=(const CertChoice&) = delete;
  ~CertChoice();

  // The form being shown: clears the outputs, splits `userCertstrs` and makes one row per
  // non-empty element (its display name, "" for an element without "||").
  void show(std::string_view userCertstrs);

  // The rows' texts, in list order.
  const std::vector<std::string>& rows() const { return rows_; }
  // The row selected when the form opens: 0, or -1 when there is no row.
  int firstRow() const { return rows_.empty() ? -1 : 0; }
  // True when the list gave nothing to choose from.
  bool empty() const { return rows_.empty(); }

  // "确定" with the combo's selected row and the typed password: the button becomes
  // OkPressed; a row that designates an entry sets userCertID() to that whole entry and
  // certPW() to `password`; a row of -1 or out of range leaves both empty.
  // `password` is wiped either way.
  void confirm(int row, std::string& password);
  // "取消": the button becomes CancelPressed.
  void cancel() { button_ = CancelPressed; }
  // The form closing: releases the split list (the outputs stay for the caller).
  void close();

  Button seleButton() const { return button_; }
  const std::string& userCertID() const { return certId_; }
  const std::string& certPW() const { return password_; }
  // The caller's acceptance rule: OK pressed, an entry chosen and a password typed.
  bool accepted() const
  {
    return button_ == OkPressed && !certId_.empty() && !password_.empty();
  }
  // Forgets the password once the caller has used it.
  void clearPassword() { WipeSecret(password_); }

private:
  std::vector<std::string> elements_; // the split list, while the form is shown
  std::vector<std::string> rows_;     // what each combo row shows
  std::vector<std::size_t> rowElement_; // the element each row stands for
  Button button_ = NothingPressed;
  std::string certId_;
  std::string password_;
};

} // namespace corvane
