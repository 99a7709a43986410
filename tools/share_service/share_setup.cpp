#include "share_setup.h"

namespace corvelle::share_service {

std::vector<ShareSetup> SampleShares() {
  std::vector<ShareSetup> shares(4);
  shares[0].surl = "CorvelleOpen";
  shares[0].files = {
      {"Corvelle \xe7\xa4\xba\xe4\xbe\x8b\xe6\x96\x87\xe6\xa1\xa3.pdf", 1048576, ""}};  // 示例文档
  shares[1].surl = "CorvelleLocked";
  shares[1].password = "cv24";
  shares[1].location = LocationForm::RootRelative;
  shares[1].pageSetsBdclnd = true;
  shares[1].files = {{"\xe4\xbc\x9a\xe8\xae\xae\xe7\xba\xaa\xe8\xa6\x81.docx", 73216, ""}};  // 会议纪要
  shares[2].surl = "CorvelleCaptcha";
  shares[2].captcha = true;
  shares[2].files = {{"corvelle-installer.iso", 3LL << 20, ""}};
  shares[3].surl = "CorvelleFolder";
  shares[3].sharerFolder = "/\xe6\x88\x91\xe7\x9a\x84\xe5\x88\x86\xe4\xba\xab";  // 我的分享
  SharedFolder photos{"\xe7\x85\xa7\xe7\x89\x87 2026", {}, {}, 0};               // 照片 2026
  photos.files = {{"harbour.jpg", 204800, ""}, {"lighthouse.jpg", 153600, ""}};
  SharedFolder project{"Corvelle \xe9\xa1\xb9\xe7\x9b\xae", {}, {}, 0};  // Corvelle 项目
  project.files = {{"README.txt", 2048, ""}, {"plan.pdf", 98304, ""}, {"budget (draft).xlsx", 40960, ""}};
  project.folders = {std::move(photos)};
  shares[3].folders = {std::move(project)};
  return shares;
}

}  // namespace corvelle::share_service
