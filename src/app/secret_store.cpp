/*
 * Keeps the aria2 secret in the desktop keyring through QtKeychain, running each job to its end in
 * a local event loop and remembering the outcome for the rest of the run. Aria2Secret falls back
 * to an environment variable when the store has nothing.
 */
#include "app/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace corvelle {
namespace {

constexpr char kService[] = "corvelle";
constexpr char kKey[] = "aria2-secret";

// QtKeychain answers through a signal; the settings dialog and a hand-off wait for it here.
void RunToEnd(QKeychain::Job& job) {
  // The job lives on the caller's stack, so it must not delete itself when finished.
  job.setAutoDelete(false);
  job.setKey(QString::fromLatin1(kKey));
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
}

}  // namespace

QString KeyringSecretStore::Read() {
  // Once asked, the keyring is not asked again this run, even if it failed.
  if (known_) return remembered_;
  QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
  RunToEnd(job);
  known_ = true;
  // On an error remembered_ keeps its previous value, so Read gives what was there before.
  if (job.error() == QKeychain::NoError) remembered_ = job.textData();
  return remembered_;
}

void KeyringSecretStore::Write(const QString& secret) {
  // Set in memory first, so this run sees the new secret even if the keyring refuses it.
  remembered_ = secret;
  known_ = true;
  // An empty secret removes the keyring entry instead of storing an empty one.
  if (secret.isEmpty()) {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
    RunToEnd(job);
    return;
  }
  QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
  job.setTextData(secret);
  RunToEnd(job);
}

QString Aria2Secret(SecretStore& store) {
  const QString kept = store.Read();
  return kept.isEmpty() ? qEnvironmentVariable("CORVELLE_ARIA2_SECRET") : kept;
}

}  // namespace corvelle
