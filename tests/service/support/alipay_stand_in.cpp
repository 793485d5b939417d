/*
 * Plays the Alipay gateway for tests over plain HTTP on the local machine. One thread accepts
 * connections and gives each its own worker, which reads a single request, checks its signature
 * and fields, acts on the table of trades and sends back a signed JSON reply. The test's thread
 * steers it from outside: it switches the mode, scans and pays trades as a buyer would, and asks
 * for signed notification bodies to deliver itself. Mode, trades, recorded methods and the worker
 * list are shared between these threads under `mutex_`.
 */
#include "support/alipay_stand_in.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

namespace vessamo::test {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using Json = nlohmann::json;
using Fields = std::map<std::string, std::string>;

std::string base64(const std::string& bytes) {
  // The extra byte is for the terminating zero that `EVP_EncodeBlock` writes, which its result
  // does not count. Five bytes need 4 * ((5 + 2) / 3) = 8 characters, so 9 are reserved and the
  // resize leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string unbase64(const std::string& text) {
  // Bad input gives an empty string, which the caller treats as no signature. The check also makes
  // the look at the last two characters valid.
  if (text.empty() || text.size() % 4 != 0) return {};
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  // `EVP_DecodeBlock` counts padding as decoded zero bytes. "TQ==" yields 3, and the two '=' bring
  // it down to the 1 real byte.
  if (text.back() == '=') --size;
  if (text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

std::string rsa2_sign(const std::string& private_pem, const std::string& data) {
  // The BIO reads straight from the string without copying it; it can be freed once the key has
  // been parsed.
  BIO* bio = BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t size = 0;
  EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
  // With a null buffer this call only reports the largest size a signature can have. The second
  // call signs and sets the real length, to which the string is then cut.
  EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                 data.size());
  std::string signature(size, '\0');
  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  signature.resize(size);
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return base64(signature);
}

bool rsa2_verify(const std::string& public_pem, const std::string& data,
                 const std::string& signature_base64) {
  const std::string signature = unbase64(signature_base64);
  if (signature.empty()) return false;
  BIO* bio = BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key);
  // Only 1 means a match. A mismatch gives 0 and an error may give a negative number, so testing
  // for non-zero would accept errors.
  const bool ok = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()),
                                   signature.size(),
                                   reinterpret_cast<const unsigned char*>(data.data()),
                                   data.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return ok;
}

// Sorted non-empty "k=v" pairs, leaving out the names given.
std::string content_to_sign(const Fields& fields, std::initializer_list<const char*> leave_out) {
  std::string out;
  // The map is ordered by name, so no sorting is needed here. Leaving out "sign", the fields b=2,
  // a=1, c= and sign=x give "a=1&b=2". Values go in as they are, without URL encoding.
  for (const auto& [name, value] : fields) {
    bool skip = value.empty();
    for (const char* l : leave_out) skip = skip || name == l;
    if (skip) continue;
    out += (out.empty() ? "" : "&") + name + "=" + value;
  }
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // An escape cut short, as in "%4", or one with a non-hex digit makes the whole text
      // unreadable. "%2F" gives 2 * 16 + 15 = 47, which is '/'.
      if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return std::nullopt;
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Java's URLEncoder, as Alipay's servers encode a notification: blanks as '+'.
std::string encode(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Bytes of UTF-8 text can be negative as plain chars; `isalnum` must not be given those, and
    // the shift and mask below need values from 0 to 255.
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '.' || c == '-' || c == '_' || c == '*') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

// Adds the pairs of "a=b&c=d" to `fields`; false on a repeat or broken escape.
bool add_form(const std::string& text, Fields& fields) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto amp = text.find('&', at);
    if (amp == std::string::npos) amp = text.size();
    const std::string pair = text.substr(at, amp - at);
    at = amp + 1;
    // Empty pairs, as in "a=1&&b=2", are skipped, while a pair without '=' fails.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (eq == std::string::npos) return false;
    const auto name = decode(pair.substr(0, eq));
    const auto value = decode(pair.substr(eq + 1));
    // `emplace` refuses a name that is already there. As the caller passes the same map for the
    // query and for the body, a name found in both is a repeat too. Pairs added before a failure
    // stay in the map.
    if (!name || !value || !fields.emplace(*name, *value).second) return false;
  }
  return true;
}

std::string random_digits(std::size_t n) {
  // One generator for each thread, so workers and the test can draw digits without a lock.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + generator() % 10);
  return out;
}

}  // namespace

// Port 0 lets the system pick a free port, which is read back for `url()`. The accepting thread
// starts last, when all that it uses is ready. The second key pair serves only to sign replies in
// the bad signature mode.
AlipayStandIn::AlipayStandIn(std::string app_id, std::string app_public_key_pem)
    : app_id_(std::move(app_id)),
      app_public_key_pem_(std::move(app_public_key_pem)),
      alipay_keys_(test_rsa_key(1)),
      foreign_keys_(test_rsa_key(2)),
      acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

// The order matters: raise the flag, free the workers held in hang mode, wake the accept, join the
// accepting thread, and only then join the workers, since no new ones can appear after that.
AlipayStandIn::~AlipayStandIn() {
  stopping_ = true;
  mode_changed_.notify_all();
  // Wake the blocking accept with one last connection.
  try {
    net::io_context io;
    net::ip::tcp::socket wake(io);
    wake.connect({net::ip::make_address("127.0.0.1"), port_});
  } catch (const std::exception&) {
  }
  acceptor_thread_.join();
  std::vector<std::thread> workers;
  {
    // The list is taken out under the lock but joined without it, because a worker may still need
    // `mutex_` to finish.
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

std::string AlipayStandIn::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/gateway.do";
}

void AlipayStandIn::set_mode(Mode mode) {
  {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  mode_changed_.notify_all();
}

std::optional<AlipayStandIn::Trade> AlipayStandIn::trade(const std::string& out_trade_no) const {
  std::lock_guard lock(mutex_);
  const auto it = trades_.find(out_trade_no);
  if (it == trades_.end()) return std::nullopt;
  return it->second;
}

void AlipayStandIn::scan(const std::string& out_trade_no) {
  std::lock_guard lock(mutex_);
  auto& trade = trades_.at(out_trade_no);
  // Only the first scan opens a trade; later ones keep its number and status. After a close
  // request a scan has no effect. An unknown order number makes `at` throw.
  if (trade.status.empty() && !trade.close_asked) {
    trade.status = "WAIT_BUYER_PAY";
    trade.trade_no = "2026" + random_digits(24);
  }
}

void AlipayStandIn::pay(const std::string& out_trade_no) {
  // `scan` takes `mutex_` itself, so it has to run before the lock below.
  scan(out_trade_no);
  std::lock_guard lock(mutex_);
  auto& trade = trades_.at(out_trade_no);
  // A closed trade stays closed, and a paid one stays paid.
  if (trade.status == "WAIT_BUYER_PAY") trade.status = "TRADE_SUCCESS";
}

std::vector<std::string> AlipayStandIn::methods() const {
  std::lock_guard lock(mutex_);
  return methods_;
}

std::string AlipayStandIn::signed_form(Fields fields) const {
  // The signature covers the values before they are URL encoded and leaves out `sign_type`.
  // Requests are checked differently: there `sign_type` is part of the signed text.
  fields["sign"] = rsa2_sign(alipay_keys_.private_pem, content_to_sign(fields, {"sign", "sign_type"}));
  std::string body;
  for (const auto& [name, value] : fields) {
    body += (body.empty() ? "" : "&") + encode(name) + "=" + encode(value);
  }
  return body;
}

std::string AlipayStandIn::notification(const std::string& out_trade_no,
                                        const std::map<std::string, std::string>& changes) const {
  // Lets a test get a correctly signed notice for an order this gateway has never seen; these
  // values are used only if no such trade exists.
  Trade unknown;
  unknown.out_trade_no = out_trade_no;
  unknown.trade_no = "2026" + random_digits(24);
  unknown.total_amount = "99.00";
  unknown.subject = "Vessamo";
  unknown.status = "TRADE_SUCCESS";
  const auto t = trade(out_trade_no).value_or(unknown);
  Fields fields = {
      {"notify_time", "2026-06-16 16:05:09"},
      {"notify_type", "trade_status_sync"},
      {"notify_id", "ac05099524730693a8b330c5ecf72da9786"},
      {"app_id", app_id_},
      {"auth_app_id", app_id_},
      {"charset", "utf-8"},
      {"version", "1.0"},
      {"sign_type", "RSA2"},
      {"trade_no", t.trade_no},
      {"out_trade_no", t.out_trade_no},
      {"trade_status", t.status.empty() ? "TRADE_SUCCESS" : t.status},
      {"total_amount", t.total_amount},
      {"receipt_amount", t.total_amount},
      {"buyer_pay_amount", t.total_amount},
      {"seller_id", "2088000000000001"},
      {"buyer_id", "2088102177846880"},
      {"gmt_create", "2026-06-16 16:04:40"},
      {"gmt_payment", "2026-06-16 16:05:08"},
      {"subject", t.subject},
      {"fund_bill_list", R"([{"amount":")" + t.total_amount + R"(","fundChannel":"ALIPAYACCOUNT"}])"},
  };
  // An empty value removes the field, any other replaces or adds it. This happens before signing,
  // so the changed form still carries a valid signature.
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      fields.erase(name);
    } else {
      fields[name] = value;
    }
  }
  return signed_form(std::move(fields));
}

void AlipayStandIn::accept_loop() {
  while (!stopping_) {
    net::ip::tcp::socket socket(io_);
    boost::system::error_code error;
    acceptor_.accept(socket, error);
    // The second check drops the connection that the destructor makes just to end the blocking
    // accept.
    if (error || stopping_) break;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
  }
}

void AlipayStandIn::serve(net::ip::tcp::socket socket) {
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  boost::system::error_code error;
  http::read(socket, buffer, request, error);
  if (error) return;
  {
    std::unique_lock lock(mutex_);
    // In hang mode the request has been read in full but gets no reply until the mode changes or
    // the object is destroyed. The mode is read again afterwards, so a request let go is answered
    // by the new mode.
    mode_changed_.wait(lock, [this] { return mode_ != Mode::hang || stopping_; });
  }
  http::response<http::string_body> response;
  response.version(11);
  response.keep_alive(false);
  bool fail = false;
  {
    std::lock_guard lock(mutex_);
    fail = mode_ == Mode::error_500;
  }
  if (fail || request.method() != http::verb::post) {
    response.result(fail ? http::status::internal_server_error : http::status::method_not_allowed);
    response.set(http::field::content_type, "text/html");
    response.body() = "<html><body>Internal Server Error</body></html>";
  } else {
    const auto [status, body] = answer(std::string(request.target()), request.body());
    response.result(status);
    response.set(http::field::content_type, "text/html;charset=utf-8");  // as Alipay labels it
    response.body() = body;
  }
  response.prepare_payload();
  // A client that has given up in the meantime only sets `error`, which is not looked at, so its
  // worker ends normally.
  http::write(socket, response, error);
  socket.shutdown(net::ip::tcp::socket::shutdown_both, error);
}

std::string AlipayStandIn::signed_answer(const std::string& member_name,
                                         const std::string& member_json, bool foreign) const {
  // Alipay escapes '/' as "\/" and signs exactly those bytes; a client that re-serialises
  // the member before verifying fails here.
  std::string raw;
  // The escaping comes before the signing, so that the signature covers the bytes sent: "a/b" is
  // both signed and sent as "a\/b".
  for (const char c : member_json) raw += c == '/' ? std::string("\\/") : std::string(1, c);
  const auto& key = foreign ? foreign_keys_ : alipay_keys_;
  return "{\"" + member_name + "\":" + raw + ",\"sign\":\"" + rsa2_sign(key.private_pem, raw) +
         "\"}";
}

std::pair<unsigned, std::string> AlipayStandIn::answer(const std::string& target,
                                                       const std::string& body) {
  bool foreign = false;
  {
    std::lock_guard lock(mutex_);
    foreign = mode_ == Mode::bad_signature;
  }
  Fields fields;
  const auto question = target.find('?');
  // The query is read first and the body after it, into one map; a broken query means that the
  // body is not read at all.
  const bool readable = add_form(question == std::string::npos ? "" : target.substr(question + 1),
                                 fields) &&
                        add_form(body, fields);
  const std::string method = readable && fields.count("method") ? fields["method"] : "";
  // "alipay.trade.query" is answered under the name "alipay_trade_query_response".
  std::string member = method;
  for (auto& c : member) {
    if (c == '.') c = '_';
  }
  member += "_response";
  // Refusals go out with HTTP status 200, since the error is told by the codes in the signed body.
  // Without a readable method the member is called "error_response".
  const auto refuse = [&](const char* code, const char* msg, const char* sub_code) {
    ++refused_;
    const Json reply = {{"code", code}, {"msg", msg}, {"sub_code", sub_code}, {"sub_msg", sub_code}};
    return std::pair<unsigned, std::string>{200, signed_answer(method.empty() ? "error_response" : member,
                                                               reply.dump(), foreign)};
  };
  if (!readable) return refuse("40002", "Invalid Arguments", "isv.invalid-parameter");
  {
    std::lock_guard lock(mutex_);
    // Recorded before the signature check, so `methods()` also lists requests that are then
    // refused, but not those whose form could not be read.
    methods_.push_back(method);
  }
  // A missing "sign" becomes an empty string here, which `rsa2_verify` answers with false.
  if (!rsa2_verify(app_public_key_pem_, content_to_sign(fields, {"sign"}), fields["sign"])) {
    return refuse("40002", "Invalid Arguments", "isv.invalid-signature");
  }
  static const std::regex timestamp("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
  if (fields["app_id"] != app_id_) return refuse("40002", "Invalid Arguments", "isv.invalid-app-id");
  if (fields["format"] != "JSON" || fields["charset"] != "utf-8" || fields["sign_type"] != "RSA2" ||
      fields["version"] != "1.0" || !std::regex_match(fields["timestamp"], timestamp)) {
    return refuse("40002", "Invalid Arguments", "isv.invalid-parameter");
  }
  // Parsing without exceptions gives a discarded value for broken JSON, and that is not an object,
  // so one test covers both cases.
  const auto biz = Json::parse(fields["biz_content"], nullptr, false);
  if (!biz.is_object() || !biz.contains("out_trade_no") || !biz["out_trade_no"].is_string()) {
    return refuse("40002", "Invalid Arguments", "isv.missing-biz-content");
  }
  const std::string number = biz["out_trade_no"];
  const auto reply = [&](const Json& member_json) {
    return std::pair<unsigned, std::string>{200, signed_answer(member, member_json.dump(), foreign)};
  };
  const Json not_exist = {{"code", "40004"}, {"msg", "Business Failed"},
                          {"sub_code", "ACQ.TRADE_NOT_EXIST"}, {"sub_msg", "交易不存在"}};

  // Held until the end, because the branches below work on references into `trades_`.
  std::lock_guard lock(mutex_);
  if (method == "alipay.trade.precreate") {
    static const std::regex amount("\\d+\\.\\d{2}");
    static const std::regex minutes("\\d+m");
    const auto text = [&](const char* name) {
      // A field that is absent or not a string reads as empty and then fails the checks below.
      return biz.contains(name) && biz[name].is_string() ? biz[name].get<std::string>() : "";
    };
    const std::string subject = text("subject");
    // The amount needs exactly two decimals: "99.00" passes, "99" and "99.0" do not.
    if (!std::regex_match(text("total_amount"), amount) || subject.empty() ||
        subject.find_first_of("/=&") != std::string::npos ||
        !std::regex_match(text("timeout_express"), minutes)) {
      ++refused_;
      return reply({{"code", "40004"}, {"msg", "Business Failed"}, {"sub_code", "ACQ.INVALID_PARAMETER"}});
    }
    // Asking again for the same number refreshes the amount, the subject and the QR code but keeps
    // the status, the trade number and an earlier close request.
    auto& trade = trades_[number];
    trade.out_trade_no = number;
    trade.total_amount = text("total_amount");
    trade.subject = subject;
    trade.timeout_express = text("timeout_express");
    trade.notify_url = fields["notify_url"];
    trade.qr_code = "https://qr.alipay.com/bax0" + random_digits(20);
    return reply({{"code", "10000"}, {"msg", "Success"}, {"out_trade_no", number},
                  {"qr_code", trade.qr_code}});
  }
  const auto it = trades_.find(number);
  if (method == "alipay.trade.query") {
    // A trade that was created but never scanned does not exist yet for a query.
    if (it == trades_.end() || it->second.status.empty()) return reply(not_exist);
    const auto& t = it->second;
    return reply({{"code", "10000"}, {"msg", "Success"}, {"trade_no", t.trade_no},
                  {"out_trade_no", t.out_trade_no}, {"buyer_logon_id", "159****5620"},
                  {"trade_status", t.status}, {"total_amount", t.total_amount}});
  }
  if (method == "alipay.trade.close") {
    if (it == trades_.end()) return reply(not_exist);
    auto& t = it->second;
    // Noted before the status is looked at. Closing an unscanned trade answers that it does not
    // exist, yet a later scan can no longer open it.
    t.close_asked = true;
    if (t.status.empty()) return reply(not_exist);
    if (t.status != "WAIT_BUYER_PAY") {
      return reply({{"code", "40004"}, {"msg", "Business Failed"},
                    {"sub_code", "ACQ.TRADE_STATUS_ERROR"}, {"sub_msg", "交易状态不合法"}});
    }
    t.status = "TRADE_CLOSED";
    return reply({{"code", "10000"}, {"msg", "Success"}, {"trade_no", t.trade_no},
                  {"out_trade_no", t.out_trade_no}});
  }
  ++refused_;
  return {200, signed_answer("error_response", Json{{"code", "40002"}, {"msg", "Invalid Arguments"},
                                                    {"sub_code", "isv.invalid-method"}}
                                                   .dump(),
                                               foreign)};
}

}  // namespace vessamo::test
