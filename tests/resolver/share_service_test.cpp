// The simulated service's own promises: its captcha picture is a PNG a picture box can show, and a
// request that is not what the protocol expects is answered with an error and logged with a reason.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <map>

#include "captcha_image.h"
#include "form_fields.h"
#include "http/http_session.h"
#include "resolver/log_id.h"
#include "resolver/share_resolver.h"
#include "resolver/share_text.h"
#include "service_fixture.h"

namespace corvelle {
namespace {

using share_service::kCaptchaAlphabet;
using share_service::RenderCaptchaPng;
using share_service::ShareSetup;

// The browser User-Agent that both parameterized suites send; a BadRequestRow with browserHeaders
// false leaves it out, and PageWithoutBrowserHeaders shows the service refusing that.
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/63.0.3239.84 "
    "Safari/537.36";

// Ink in the image's columns from x0 to x1: how many pixels are dark.
int DarkPixels(const QImage& image, int x0, int x1) {
  // A pixel counts as ink when qGray, on its 0 to 255 scale, is below 100; x1 is exclusive, so
  // neighbouring ranges never count a column twice, and callers must keep x1 within the image
  // width.
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = x0; x < x1; ++x) dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
  }
  return dark;
}

TEST(ShareServiceCaptchaTest, DecodesAndShowsEveryCharacter) {
  const std::string answer(kCaptchaAlphabet.substr(0, 4));
  // The same answer rendered as a picture; the second argument differs between the two captcha
  // tests.
  const auto png = RenderCaptchaPng(answer, 1);
  QImage image;
  // Naming "PNG" checks the bytes really are a PNG that QImage decodes; the ASSERT keeps the pixel
  // reads below from running on a null image.
  ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
  ASSERT_GT(image.width(), 0);
  // Four character cells side by side, each with ink in it.
  const int cell = image.width() / 4;
  // Over 100 dark pixels in each quarter means each of the four characters left ink in its own
  // place, not that all the ink sits in one cell.
  for (int i = 0; i < 4; ++i) EXPECT_GT(DarkPixels(image, i * cell, (i + 1) * cell), 100) << i;
}

TEST(ShareServiceCaptchaTest, EveryAlphabetCharacterHasAGlyph) {
  for (const char c : kCaptchaAlphabet) {
    // One character per picture, so the whole width is that one glyph.
    const auto png = RenderCaptchaPng(std::string(1, c), 2);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
    EXPECT_GT(DarkPixels(image, 0, image.width()), 100) << c;
  }
}

// Each row is a single request sent with no resolver session before it; status is the exact code
// expected, 400 or 404.
struct BadRequestRow {
  const char* name;
  const char* method;
  std::string target;  // origin-relative; "{surl}" is the share's
  std::string body;
  // True adds the User-Agent and the X-Requested-With header of an XMLHttpRequest; false sends
  // neither.
  bool browserHeaders;
  int status;
};

// gtest prints a parameter with this in failure messages, so a failing row shows its name instead
// of its bytes.
void PrintTo(const BadRequestRow& row, std::ostream* os) {
  *os << row.name;
}

// The test adds share "Bad" with password "ab12", so the surl rows name a known share and fail
// only on their one detail, e.g. VerifyWrongAppId sends app_id=1 where every other request uses
// 250528; PageOfUnknownShare and the last two rows name nothing the service holds and get 404.
const BadRequestRow kBadRequestRows[] = {
    {"PageWithoutBrowserHeaders", "GET", "/s/1Bad", "", false, 400},
    {"PageOfUnknownShare", "GET", "/s/1Nothing", "", true, 404},
    {"VerifyAsGet", "GET", "/share/verify?surl=Bad", "", true, 400},
    {"VerifyWrongAppId", "POST",
     "/share/"
     "verify?surl=Bad&t=1700000000000&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=1&logid=MTIz",
     "pwd=ab12&vcode=&vcode_str=", true, 400},
    {"DownloadMissingKeys", "POST",
     "/api/"
     "sharedownload?sign=x&timestamp=1&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&logid="
     "MTIz",
     "encrypt=0&product=share", true, 400},
    {"CaptchaWrongT", "GET",
     "/api/getvcode?prod=pan&t=0.5&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=MTIz",
     "", true, 400},
    {"UnknownCaptchaImage", "GET", "/genimage?abc", "", true, 404},
    {"UnknownAddress", "GET", "/nowhere", "", true, 404},
};

class ShareServiceBadRequestTest : public ::testing::TestWithParam<BadRequestRow> {
 protected:
  // An ASSERT failing in SetUp stops the test body, so no request goes to a service that did not
  // start.
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }
  ServiceHarness harness_;
};

TEST_P(ShareServiceBadRequestTest, IsAnsweredWithAnErrorAndLogged) {
  const BadRequestRow& row = GetParam();
  harness_.AddShare(MakeShare("Bad", "ab12"));
  HttpSession session;
  // The target is appended to the harness origin as it stands; nothing in it is filled in.
  ASSERT_TRUE(session.OpenRequest(row.method, harness_.origin + row.target));
  if (row.browserHeaders) {
    session.SetUserAgent(kUserAgent);
    session.SetHeader("X-Requested-With", "XMLHttpRequest");
  }
  session.SetReferer();
  // The body is sent even when empty, as it is for the GET rows.
  session.SendText(row.body);
  EXPECT_EQ(session.GetStatusCode(), row.status);
  const auto requests = harness_.service.Requests();
  // Exactly one logged request: the test's own, since adding a share sends none through the log.
  ASSERT_EQ(requests.size(), 1u);
  // Any non-empty rejection passes; the rows do not check the wording of the reason, only that one
  // was written, for 404 rows as well as 400 rows.
  EXPECT_NE(requests[0].rejection, "");
}

// gtest takes the test names from row.name, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ShareServiceBadRequestTest, ::testing::ValuesIn(kBadRequestRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Requests that are what the web client sends but for one thing; each is refused and logged with a
// reason. The control rows are the same requests without the deviation, and pass. Values in braces
// come from a resolution the resolver just ran against the service (see DeviationTest::Values).
struct DeviationRow {
  const char* name;
  const char* method;
  std::string target;  // origin-relative
  std::string body;
  std::vector<std::string> headers;  // "Name: value" besides User-Agent, X-Requested-With, Accept
  // True expects status 400 and a logged rejection; false expects 200 and an empty rejection.
  bool refused;
  // False makes the test pass 0 to SetAutoHeaders; PageWithoutAccept is the only row that sets it.
  bool accept = true;  // the default "Accept: */*"
};

void PrintTo(const DeviationRow& row, std::ostream* os) {
  *os << row.name;
}

const std::string kPage = "/s/1Locked";
// The braced names are placeholders that DeviationTest::Fill replaces with values from the
// resolution run in SetUp.
const std::string kPageCookie = "Cookie: BAIDUID={visitor}; BDCLND={bdclnd}";
const std::string kVerify =
    "/share/"
    "verify?surl=Locked&t={t}&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&logid={logid}";
const std::string kVerifyBody = "pwd=ab12&vcode=&vcode_str=";
const std::string kVerifyReferer = "Referer: {origin}/share/init?surl={origin}/s/1Locked";
// Ends at "logid=" so each download row appends its own logid variant, the client's or a deviating
// one.
const std::string kDownload =
    "/api/sharedownload?sign={sign}&timestamp={timestamp}&bdstoken=null&channel=chunlei&clienttype=0&web=1&"
    "app_id=250528&logid=";
const std::string kDownloadHead = "encrypt=0&product=share&uk={uk}&primaryid={shareid}&fid_list=";
const std::string kExtra = "&extra=%7B%22sekey%22%3A%22{bdclnd}%22%7D";
// The brackets round the file id go percent-encoded in upper-case hex; DownloadFidListNotEncoded
// and DownloadFidListLowerCaseHex change only that.
const std::string kDownloadBody = kDownloadHead + "%5B{fsid}%5D&path_list=" + kExtra;
// This fixed t is accepted, while CaptchaWrongT in the first suite sends t=0.5 and gets 400.
const std::string kCaptchaApi =
    "/api/"
    "getvcode?prod=pan&t=0.35008895617264724&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&"
    "logid={logid}";

// The protected share "Tree": two files at its top level and the folder "my docs".
const std::string kList =
    "/share/list?uk={treeUk}&shareid={treeShareid}&order=other&desc=1&showempty=0&web=1&page=1&num=100&dir=";
const std::string kListTail = "&channel=chunlei&app_id=250528&bdstoken=null&logid={logid}&clienttype=0";
// "/my docs" with the slash and the space both percent-encoded in upper case; the List rows swap
// one encoding at a time, and ListDirOfNoFolder names a folder the share lacks.
const std::string kListDir = "%2Fmy%20docs";
// The page address of share Tree; ListRefererWithTheLinkQuery shows that a query appended to it is
// still accepted.
const std::string kTreeReferer = "Referer: {origin}/s/1Tree";
const std::string kTreeCookie = "Cookie: BDCLND={treeBdclnd}";
// Unlike kDownload this carries its own logid placeholder, so the two-file rows append nothing.
const std::string kTreeDownload =
    "/api/sharedownload?sign={treeSign}&timestamp={treeTimestamp}&bdstoken=null&channel=chunlei&clienttype=0&"
    "web=1&app_id=250528&logid={logid}";
const std::string kTreeDownloadHead = "encrypt=0&product=share&uk={treeUk}&primaryid={treeShareid}&fid_list=";
const std::string kTreeExtra = "&path_list=&extra=%7B%22sekey%22%3A%22{treeBdclnd}%22%7D";

// Each group of rows opens with a control that is accepted, followed by its deviations;
// ListRefererWithTheLinkQuery is the one other accepted row.
const DeviationRow kDeviationRows[] = {
    {"PageAsTheClientSendsIt", "GET", kPage, "", {"Referer: {origin}" + kPage, kPageCookie}, false},
    {"PageWithoutAccept", "GET", kPage, "", {"Referer: {origin}" + kPage, kPageCookie}, true, false},
    {"PageWithRefererOfAnotherAddress", "GET", kPage, "", {"Referer: {origin}/s/1Other", kPageCookie}, true},
    {"PageWithHeaderTheClientNeverSends",
     "GET",
     kPage,
     "",
     {"Referer: {origin}" + kPage, kPageCookie, "Accept-Encoding: gzip"},
     true},
    {"PageWithBdclndDecoded",
     "GET",
     kPage,
     "",
     {"Referer: {origin}" + kPage, "Cookie: BAIDUID={visitor}; BDCLND={bdclndDecoded}"},
     true},
    {"PageWithCookieNeverSet",
     "GET",
     kPage,
     "",
     {"Referer: {origin}" + kPage, "Cookie: BAIDUID={visitor}; BDCLND={bdclnd}; X=1"},
     true},

    {"VerifyAsTheClientSendsIt",
     "POST",
     kVerify,
     kVerifyBody,
     {kVerifyReferer, "Cookie: BAIDUID={visitor}"},
     false},
    {"VerifyWithoutTheCookieOfThe302", "POST", kVerify, kVerifyBody, {kVerifyReferer}, true},
    {"VerifyRefererWithSurlOnly",
     "POST",
     kVerify,
     kVerifyBody,
     {"Referer: {origin}/share/init?surl=Locked", "Cookie: BAIDUID={visitor}"},
     true},
    {"VerifyWithoutReferer", "POST", kVerify, kVerifyBody, {"Cookie: BAIDUID={visitor}"}, true},
    {"VerifyTimeInSeconds",
     "POST",
     "/share/verify?surl=Locked&t={tSeconds}&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&"
     "logid={logid}",
     kVerifyBody,
     {kVerifyReferer, "Cookie: BAIDUID={visitor}"},
     true},
    {"VerifyTimeHoursOff",
     "POST",
     "/share/verify?surl=Locked&t={tLater}&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&"
     "logid={logid}",
     kVerifyBody,
     {kVerifyReferer, "Cookie: BAIDUID={visitor}"},
     true},

    {"DownloadAsTheClientSendsIt", "POST", kDownload + "{logid}", kDownloadBody, {kPageCookie}, false},
    {"DownloadWithReferer",
     "POST",
     kDownload + "{logid}",
     kDownloadBody,
     {kPageCookie, "Referer: {origin}" + kPage},
     true},
    {"DownloadFidListNotEncoded",
     "POST",
     kDownload + "{logid}",
     kDownloadHead + "[{fsid}]&path_list=" + kExtra,
     {kPageCookie},
     true},
    {"DownloadFidListLowerCaseHex",
     "POST",
     kDownload + "{logid}",
     kDownloadHead + "%5b{fsid}%5d&path_list=" + kExtra,
     {kPageCookie},
     true},
    {"DownloadExtraNotEncoded",
     "POST",
     kDownload + "{logid}",
     kDownloadHead + "%5B{fsid}%5D&path_list=&extra={\"sekey\":\"{bdclnd}\"}",
     {kPageCookie},
     true},
    {"DownloadExtraLowerCaseHex",
     "POST",
     kDownload + "{logid}",
     kDownloadHead + "%5B{fsid}%5D&path_list=&extra=%7b%22sekey%22%3a%22{bdclnd}%22%7d",
     {kPageCookie},
     true},
    {"DownloadExtraWithBdclndDecoded",
     "POST",
     kDownload + "{logid}",
     kDownloadHead + "%5B{fsid}%5D&path_list=&extra=%7B%22sekey%22%3A%22{bdclndDecoded}%22%7D",
     {kPageCookie},
     true},
    {"DownloadBdclndCookieDecoded",
     "POST",
     kDownload + "{logid}",
     kDownloadBody,
     {"Cookie: BAIDUID={visitor}; BDCLND={bdclndDecoded}"},
     true},
    {"DownloadLogIdNotARequestId", "POST", kDownload + "MTIz", kDownloadBody, {kPageCookie}, true},
    {"DownloadLogIdOfAnotherDay", "POST", kDownload + "{logidYesterday}", kDownloadBody, {kPageCookie}, true},
    {"DownloadLogIdNotAScriptNumber",
     "POST",
     kDownload + "{logidTrailingZero}",
     kDownloadBody,
     {kPageCookie},
     true},
    {"DownloadLogIdEncoded", "POST", kDownload + "{logidEncoded}", kDownloadBody, {kPageCookie}, true},

    {"ListAsTheClientSendsIt", "GET", kList + kListDir + kListTail, "", {kTreeReferer, kTreeCookie}, false},
    {"ListRefererWithTheLinkQuery",
     "GET",
     kList + kListDir + kListTail,
     "",
     {kTreeReferer + "?from=x", kTreeCookie},
     false},
    {"ListDirSpaceAsPlus", "GET", kList + "%2Fmy+docs" + kListTail, "", {kTreeReferer, kTreeCookie}, true},
    {"ListDirLowerCaseHex", "GET", kList + "%2fmy%20docs" + kListTail, "", {kTreeReferer, kTreeCookie}, true},
    {"ListDirSlashNotEncoded",
     "GET",
     kList + "/my%20docs" + kListTail,
     "",
     {kTreeReferer, kTreeCookie},
     true},
    {"ListDirOfNoFolder", "GET", kList + "%2Fother" + kListTail, "", {kTreeReferer, kTreeCookie}, true},
    {"ListWithoutReferer", "GET", kList + kListDir + kListTail, "", {kTreeCookie}, true},
    {"ListRefererOfAnotherShare",
     "GET",
     kList + kListDir + kListTail,
     "",
     {"Referer: {origin}/s/1Locked", kTreeCookie},
     true},
    {"ListWithoutTheShareCookie", "GET", kList + kListDir + kListTail, "", {kTreeReferer}, true},
    {"ListLogIdNotARequestId",
     "GET",
     kList + kListDir + "&channel=chunlei&app_id=250528&bdstoken=null&logid=MTIz&clienttype=0",
     "",
     {kTreeReferer, kTreeCookie},
     true},
    {"ListPageZero",
     "GET",
     "/share/"
     "list?uk={treeUk}&shareid={treeShareid}&order=other&desc=1&showempty=0&web=1&page=0&num=100&dir=" +
         kListDir + kListTail,
     "",
     {kTreeReferer, kTreeCookie},
     true},

    {"DownloadTwoFilesAsTheClientSendsIt",
     "POST",
     kTreeDownload,
     kTreeDownloadHead + "%5B{treeFsid}%2C{treeFsid2}%5D" + kTreeExtra,
     {kTreeCookie},
     false},
    {"DownloadSameFileTwice",
     "POST",
     kTreeDownload,
     kTreeDownloadHead + "%5B{treeFsid}%2C{treeFsid}%5D" + kTreeExtra,
     {kTreeCookie},
     true},
    {"DownloadCommaNotEncoded",
     "POST",
     kTreeDownload,
     kTreeDownloadHead + "%5B{treeFsid},{treeFsid2}%5D" + kTreeExtra,
     {kTreeCookie},
     true},
    {"DownloadFolderId",
     "POST",
     kTreeDownload,
     kTreeDownloadHead + "%5B{treeFolderId}%5D" + kTreeExtra,
     {kTreeCookie},
     true},

    {"CaptchaApiAsTheClientSendsIt", "GET", kCaptchaApi, "", {}, false},
    {"CaptchaApiWithCookies", "GET", kCaptchaApi, "", {"Cookie: BAIDUID={visitor}"}, true},
    {"CaptchaImageAsTheClientSendsIt", "GET", "/genimage?{vcode}", "", {"Cookie: {captchaCookie}"}, false},
    {"CaptchaImageWithoutItsCookie", "GET", "/genimage?{vcode}", "", {}, true},
    {"CaptchaImageWithMainSessionCookies",
     "GET",
     "/genimage?{vcode}",
     "",
     {"Cookie: {captchaCookie}; BDCLND={bdclnd}"},
     true},
};

class DeviationTest : public ::testing::TestWithParam<DeviationRow> {
 protected:
  // Runs real resolutions against the service to collect the values that Fill puts into the rows,
  // then clears the log so the test body sees only its own request.
  void SetUp() override {
    ASSERT_TRUE(harness_.Start(false));
    const std::string locked = harness_.AddShare(MakeShare("Locked", "ab12"));
    const std::string captcha = harness_.AddShare(MakeShare("Captcha", "", true));
    ShareSetup tree = MakeShare("Tree", "cd34");
    tree.files = {{"one.txt", 1, ""}, {"two.txt", 2, ""}};
    // The folder comes after the two top-level files, which gives it the id treeFsid + 2 used for
    // {treeFolderId}.
    tree.folders = {{"my docs", {{"three.txt", 3, ""}}, {}, 0}};
    const std::string treeLink = harness_.AddShare(tree);
    FileEntry entry;
    ASSERT_TRUE(resolver_.LoadShare(locked, Text("ab12")));
    // A successful download link on Locked leaves the service's BAIDUID cookie in the resolver's
    // jar.
    ASSERT_EQ(resolver_.RequestDownloadLink(std::nullopt, entry), 0);
    const std::string visitor = resolver_.Session().GetJarCookie("BAIDUID");
    ASSERT_TRUE(resolver_.LoadShare(treeLink, Text("cd34")));
    ASSERT_TRUE(resolver_.LoadShare(captcha));
    // The captcha share answers -20 here, after which FetchCaptcha must return a non-empty
    // picture.
    ASSERT_EQ(resolver_.RequestDownloadLink(std::nullopt, entry), -20);
    ASSERT_FALSE(resolver_.FetchCaptcha().empty());
    std::string captchaCookie;
    // Keeps the Cookie header of the last /genimage request in the log, the one {captchaCookie}
    // stands for.
    for (const auto& request : harness_.service.Requests()) {
      if (request.path == "/genimage") captchaCookie = request.Header("Cookie");
    }
    // The setup itself must have caused no rejection, or the controls could not be trusted;
    // ClearLog then empties the log for the single-request check.
    test::ExpectNoRejection(harness_.service);
    harness_.service.ClearLog();

    const auto facts = harness_.service.Facts("Locked");
    ASSERT_TRUE(facts);
    const auto treeFacts = harness_.service.Facts("Tree");
    ASSERT_TRUE(treeFacts);
    // The files at the top level count on from the first; the folder comes after them.
    const std::int64_t treeFsid = std::stoll(treeFacts->fsId);
    const std::string bdclnd = harness_.service.Bdclnd("Locked");
    // {tSeconds} drops the last three digits, so 1700000000123 becomes 1700000000; {tLater} adds
    // 7,200,000 ms, two hours.
    const Text t = MillisTimestamp();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Sixteen bytes: the id ends in "==", which the client sends as it is.
    Text logidEncoded = MakeLogIdFrom(now, 0.5);
    // Each '+', '/' and '=' is replaced by its UrlEncode form; the search resumes at the same
    // place, which moves on only because the encoded text holds none of those three characters.
    for (std::size_t at = 0; (at = logidEncoded.find_first_of("+/=", at)) != Text::npos;)
      logidEncoded.replace(at, 1, UrlEncode(logidEncoded.substr(at, 1)));
    // Fill applies the keys in this vector's order; the closing brace in every key keeps "{logid}"
    // from matching inside "{logidYesterday}" or "{bdclnd}" inside "{bdclndDecoded}".
    values_ = {
        {"{origin}", harness_.origin},
        {"{visitor}", visitor},
        {"{bdclnd}", bdclnd},
        {"{bdclndDecoded}", share_service::PercentDecode(bdclnd)},
        {"{uk}", facts->uk},
        {"{shareid}", facts->shareid},
        {"{fsid}", facts->fsId},
        {"{sign}", facts->sign},
        {"{timestamp}", facts->timestamp},
        {"{logid}", resolver_.MakeLogId()},
        {"{logidYesterday}", MakeLogIdFrom(now - 24 * 3600 * 1000, 0.5)},
        {"{logidTrailingZero}", Base64Encode(std::to_string(now) + "0.50")},
        {"{logidEncoded}", logidEncoded},
        {"{t}", t},
        {"{tSeconds}", t.substr(0, t.size() - 3)},
        {"{tLater}", std::to_string(std::stoll(t) + 2 * 3600 * 1000)},
        {"{vcode}", resolver_.Context().vcode_str},
        {"{captchaCookie}", captchaCookie},
        {"{treeUk}", treeFacts->uk},
        {"{treeShareid}", treeFacts->shareid},
        {"{treeSign}", treeFacts->sign},
        {"{treeTimestamp}", treeFacts->timestamp},
        {"{treeBdclnd}", harness_.service.Bdclnd("Tree")},
        {"{treeFsid}", treeFacts->fsId},
        {"{treeFsid2}", std::to_string(treeFsid + 1)},
        {"{treeFolderId}", std::to_string(treeFsid + 2)},
    };
  }

  std::string Fill(std::string text) const {
    // Replaces every occurrence of each key; advancing past the inserted value keeps a value
    // containing its own key from being replaced again, and placeholders with no key stay as
    // written.
    for (const auto& [key, value] : values_) {
      for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
        text.replace(at, key.size(), value);
    }
    return text;
  }

  ServiceHarness harness_;
  ShareResolver resolver_;
  // Placeholder and value pairs, filled once per test in SetUp.
  std::vector<std::pair<std::string, std::string>> values_;
};

TEST_P(DeviationTest, IsRefusedAndLoggedWithAReason) {
  const DeviationRow& row = GetParam();
  HttpSession session;
  session.SetAutoHeaders(row.accept ? 1 : 0);
  ASSERT_TRUE(session.OpenRequest(row.method, harness_.origin + Fill(row.target)));
  // User-Agent and X-Requested-With go with every row; the row's list adds the rest.
  session.SetUserAgent(kUserAgent);
  session.SetHeader("X-Requested-With", "XMLHttpRequest");
  for (const std::string& header : row.headers) {
    const std::string line = Fill(header);
    // Split at the first ": ", so a value that itself holds ": " keeps it intact.
    const std::size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    session.SetHeader(line.substr(0, colon), line.substr(colon + 2));
  }
  // Rows without a body use the argument-less SendText, as every GET row does.
  if (row.body.empty()) {
    session.SendText();
  } else {
    session.SendText(Fill(row.body));
  }
  const auto requests = harness_.service.Requests();
  // One request only, since SetUp cleared everything its resolutions logged.
  ASSERT_EQ(requests.size(), 1u);
  if (row.refused) {
    // A deviation is always 400, never 404, and must leave a reason in the log.
    EXPECT_EQ(session.GetStatusCode(), 400);
    EXPECT_NE(requests[0].rejection, "");
  } else {
    EXPECT_EQ(session.GetStatusCode(), 200);
    EXPECT_EQ(requests[0].rejection, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviationTest, ::testing::ValuesIn(kDeviationRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A captcha answer goes as typed: the same letters in another case are a wrong answer, not a request
// the service refuses.
TEST(ShareServiceCaptchaAnswerTest, AnotherLetterCaseIsAWrongAnswer) {
  ServiceHarness harness;
  ASSERT_TRUE(harness.Start(false));
  const std::string link = harness.AddShare(MakeShare("Captcha", "", true));
  ShareResolver resolver;
  FileEntry entry;
  ASSERT_TRUE(resolver.LoadShare(link));
  ASSERT_EQ(resolver.RequestDownloadLink(std::nullopt, entry), -20);
  std::string lowered;
  // An answer of digits alone has no other case; another captcha comes with other characters.
  for (int attempt = 0; attempt < 50 && lowered.empty(); ++attempt) {
    ASSERT_FALSE(resolver.FetchCaptcha().empty());
    const std::string answer = harness.service.CaptchaAnswer(resolver.Context().vcode_str).value_or("");
    std::string lower = answer;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower != answer) lowered = lower;
  }
  ASSERT_FALSE(lowered.empty());
  // The lowered answer gets -20 again, the same as a wrong answer, rather than a request the
  // service refuses.
  EXPECT_EQ(resolver.RequestDownloadLink(Text(lowered), entry), -20);
  // No rejection anywhere in the log confirms the service treated the lowered answer as an
  // ordinary attempt.
  test::ExpectNoRejection(harness.service);
}

}  // namespace
}  // namespace corvelle
