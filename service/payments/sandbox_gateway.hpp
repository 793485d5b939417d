#pragma once

#include <map>
#include <mutex>
#include <string>

#include "payments/gateway.hpp"

namespace vessamo::payments {

// A stand-in gateway for local use and tests: no money moves. Its QR text is the
// address of the service's own sandbox pay page; the page's pay button makes the
// sandbox sign a callback exactly as a gateway would and deliver it to the same
// crediting path. Enabled only by an explicit setting.
//
// Callback: a JSON body {"outTradeNo", "tradeNo", "amountFen", "tradeState"} with the
// headers x-sandbox-timestamp (epoch seconds), x-sandbox-nonce and x-sandbox-signature,
// the hex HMAC-SHA256 of "timestamp\nnonce\nbody" under the signing key.
class SandboxGateway final : public Gateway {
 public:
  // `signing_key` comes from a file or, when none is configured, from the random generator.
  SandboxGateway(std::string signing_key, std::string public_base_url);

  std::string name() const override { return "sandbox"; }
  GatewayOrder create(const store::Order& order) override;
  std::optional<VerifiedCallback> verify(const CallbackRequest& request,
                                         std::int64_t now_ms) const override;
  CallbackAnswer acknowledge(bool accepted) const override;
  GatewayTrade query(const store::Order& order) override;
  void close(const store::Order& order) override;

  // The callback the sandbox sends when the payer presses pay; the sandbox's own record
  // of the trade then says paid. Empty when the sandbox closed the order.
  std::optional<CallbackRequest> pay(const store::Order& order, std::int64_t now_ms);
  // A callback signed as the sandbox signs them (a fresh trade number when none is given).
  CallbackRequest signed_callback(const store::Order& order, std::int64_t now_ms,
                                  std::string trade_no = {}) const;
  // Address of the pay page for an order, with its token.
  std::string pay_page_url(const std::string& out_trade_no) const;
  // The pay page's token for an order: only the QR code carries it.
  std::string pay_token(const std::string& out_trade_no) const;

  // Callbacks older or newer than this are refused as replays.
  static constexpr std::int64_t kClockWindowSeconds = 300;

 private:
  std::string key_;
  std::string public_base_url_;
  // The sandbox's side of each trade, as a gateway keeps it, by order number.
  std::mutex mutex_;
  std::map<std::string, GatewayTrade> trades_;
};

}  // namespace vessamo::payments
