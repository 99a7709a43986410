#pragma once

#include <QString>
#include <vector>

#include "app/desktop.h"
#include "app/secret_store.h"

namespace corvelle::test {

// Stands in for the desktop: records the folders opened and the notifications shown.
class RecordingDesktop final : public Desktop {
 public:
  void OpenFolder(const QString& folder) override { folders.push_back(folder); }
  void Notify(const QString& title, const QString& text) override { notices.push_back(title + u'|' + text); }

  std::vector<QString> folders;
  std::vector<QString> notices;
};

// Stands in for the desktop keyring.
class MemorySecretStore final : public SecretStore {
 public:
  QString Read() override {
    ++reads;
    return secret;
  }
  void Write(const QString& written) override {
    secret = written;
    ++writes;
  }

  QString secret;
  int reads = 0;
  int writes = 0;
};

}  // namespace corvelle::test
