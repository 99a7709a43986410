#pragma once

#include <QString>
#include <vector>

#include "app/aria2_handoff.h"
#include "app/download_queue.h"

class QTreeWidget;

namespace corvelle {

class StatusLine;

// Downloads of result rows, into a folder or handed to aria2. Each row's progress column shows how its
// download stands: waiting, percentage and rate, verified, not verified, or failed and why; the status
// line shows the active download.
class RowDownloads {
 public:
  RowDownloads(QTreeWidget& list, StatusLine& status);

  // `rows` are row indexes of the list, in the order they are to be fetched.
  void Download(const std::vector<int>& rows, const QString& folder, int connections);
  void SendToAria2(const std::vector<int>& rows, const QString& rpcUrl, const QString& secret);

 private:
  void ShowState(int row, const QString& text);
  [[nodiscard]] QString RowName(int row) const;

  QTreeWidget& list_;
  StatusLine& status_;
  // Last: they stop their threads before the list and the status line they report to may go.
  DownloadQueue queue_;
  Aria2Handoff aria2_;
};

}  // namespace corvelle
