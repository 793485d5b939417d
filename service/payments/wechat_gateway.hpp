#pragma once

#include <memory>
#include <string>

#include "payments/crypto.hpp"
#include "payments/gateway.hpp"
#include "payments/http_client.hpp"

namespace vessamo::payments {

struct WechatConfig {
  std::string app_id;
  std::string mch_id;
  std::string mch_serial_no;   // serial of the merchant's API certificate
  SigningKey private_key;      // the merchant's API key
  std::string api_v3_key;      // 32 characters; decrypts callback resources
  VerifyingKey platform_key;   // platform certificate or WeChat Pay public key
  // Serial the gateway names in Wechatpay-Serial; from the certificate when not given.
  std::string platform_serial;
  std::string gateway_url;     // e.g. https://api.mch.weixin.qq.com
  std::string notify_url;      // where the gateway sends callbacks
};

// WeChat Pay API v3, Native (QR code) payments: orders, callbacks, query and close.
// Requests are signed WECHATPAY2-SHA256-RSA2048 with the merchant key; every answer and
// callback is checked against the platform key before it is believed.
class WechatGateway final : public Gateway {
 public:
  WechatGateway(WechatConfig config, std::shared_ptr<HttpClient> client);

  std::string name() const override { return "wechat"; }
  GatewayOrder create(const store::Order& order) override;
  std::optional<VerifiedCallback> verify(const CallbackRequest& request,
                                         std::int64_t now_ms) const override;
  CallbackAnswer acknowledge(bool accepted) const override;
  GatewayTrade query(const store::Order& order) override;
  void close(const store::Order& order) override;

  // The Authorization header for a request (exposed for the stand-in's tests).
  std::string authorization(const std::string& method, const std::string& target,
                            const std::string& body, std::int64_t timestamp,
                            const std::string& nonce) const;

  // Callbacks signed longer ago than this (or as far ahead) are refused as replays.
  static constexpr std::int64_t kClockWindowSeconds = 300;

 private:
  HttpResponse call(const std::string& method, const std::string& target,
                    const std::string& body);
  bool signed_by_platform(const std::map<std::string, std::string>& headers,
                          const std::string& body) const;

  WechatConfig config_;
  std::shared_ptr<HttpClient> client_;
  std::string base_path_;  // any path of the gateway address, before the API paths
};

// "2026-12-16T20:00:00+08:00": China Standard Time, as WeChat Pay expects time_expire.
std::string rfc3339_china_time(std::int64_t epoch_ms);

}  // namespace vessamo::payments
