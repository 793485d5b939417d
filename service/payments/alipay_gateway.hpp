#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "payments/gateway.hpp"
#include "payments/http_client.hpp"
#include "payments/crypto.hpp"

namespace vessamo::payments {

struct AlipayConfig {
  std::string app_id;
  SigningKey app_key;       // the app's RSA private key
  VerifyingKey alipay_key;  // Alipay's RSA public key
  std::string gateway_url = "https://openapi.alipay.com/gateway.do";
  std::string notify_url;  // where Alipay posts trade notifications
  std::string seller_id;   // when set, notifications must name this seller
};

// Alipay's face-to-face payment: precreate gives the QR text the payer scans; trade
// notifications (form POSTs) credit; query and close reconcile. Requests carry the common
// parameters in the query string and biz_content in the form body, signed RSA2
// (SHA256withRSA over the sorted "k=v&..." of every non-empty parameter but `sign`).
// Answers are trusted only when Alipay's signature over the raw text of the
// `<method>_response` member verifies.
class AlipayGateway final : public Gateway {
 public:
  using Clock = std::function<std::int64_t()>;  // epoch milliseconds

  // Throws std::runtime_error without an app id or a client.
  AlipayGateway(AlipayConfig config, std::shared_ptr<HttpClient> http, Clock clock = {});

  std::string name() const override { return "alipay"; }
  GatewayOrder create(const store::Order& order) override;
  std::optional<VerifiedCallback> verify(const CallbackRequest& request,
                                         std::int64_t now_ms) const override;
  CallbackAnswer acknowledge(bool accepted) const override;
  GatewayTrade query(const store::Order& order) override;
  void close(const store::Order& order) override;

 private:
  struct Answer {
    std::string code;
    std::string sub_code;
    std::map<std::string, std::string> texts;  // the member's text values
  };
  // Sends one signed call and returns the verified `<method>_response` member.
  Answer call(const std::string& method, const std::string& biz_content,
              bool with_notify_url) const;

  AlipayConfig config_;
  std::shared_ptr<HttpClient> http_;
  Clock clock_;
};

namespace alipay {

// The text Alipay signs: every non-empty parameter except those in `skip`, sorted by
// name, joined as "k=v&k=v" with the values as they are (not URL-encoded).
std::string sign_content(const std::map<std::string, std::string>& parameters,
                         std::initializer_list<std::string_view> skip);

// "yyyy-MM-dd HH:mm:ss" in Beijing time (UTC+8, no daylight saving).
std::string beijing_time_text(std::int64_t epoch_ms);

// Whole minutes from now to the expiry, rounded down so the code dies at Alipay no
// later than here; at least "1m" (Alipay's minimum).
std::string timeout_express(std::int64_t expires_at_ms, std::int64_t now_ms);

// "99.00": fen as yuan with two decimals.
std::string yuan_two_decimals(std::int64_t fen);
// "99.00", "99.5" or "99" as fen; nullopt for anything else (signs, blanks, exponents,
// a third decimal), so no amount is ever read through floating point.
std::optional<std::int64_t> fen_from_yuan(std::string_view text);

// Alipay refuses subjects containing '/', '=' or '&'.
std::string subject_text(std::string_view text);

// The raw text of the top-level member `name` of a JSON object, exactly as it stands in
// `body` (Alipay signs those bytes, not a re-serialisation); nullopt when absent or the
// body is not a JSON object.
std::optional<std::string_view> raw_member(std::string_view body, std::string_view name);

}  // namespace alipay
}  // namespace vessamo::payments
