#pragma once

#include <QString>

namespace corvelle {

// Where the aria2 secret is kept. Tests put their own store in place of the desktop's keyring.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  [[nodiscard]] virtual QString Read() = 0;  // empty when none is kept
  virtual void Write(const QString& secret) = 0;
};

// The desktop keyring through QtKeychain where there is one; where there is none (or it refuses), the
// secret is kept for the running program only.
class KeyringSecretStore final : public SecretStore {
 public:
  [[nodiscard]] QString Read() override;
  void Write(const QString& secret) override;

 private:
  QString remembered_;
  bool known_ = false;  // the keyring was asked, or the secret set, during this run
};

// The secret the window hands to aria2: the one kept, else CORVELLE_ARIA2_SECRET.
[[nodiscard]] QString Aria2Secret(SecretStore& store);

}  // namespace corvelle
