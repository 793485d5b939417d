#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/rsa_test_keys.hpp"

namespace vessamo::test {

// A stand-in for Alipay's open gateway on a loopback port, written from the public
// protocol (it cannot be reached from here). It checks every call's RSA2 signature with the
// app's public key, keeps trades in memory and signs its answers and trade notifications
// with a key of its own, made when the test runs. Signing and verification here use
// OpenSSL directly, not the service's code.
class AlipayStandIn {
 public:
  enum class Mode {
    normal,
    error_500,  // every call answers HTTP 500
    hang,       // every call waits (until the mode changes or the stand-in ends)
    bad_signature,  // answers signed with a key Alipay does not own
  };

  struct Trade {
    std::string out_trade_no;
    std::string trade_no;
    std::string total_amount;
    std::string subject;
    std::string timeout_express;
    std::string notify_url;
    std::string qr_code;
    // "" until the payer scans the code (Alipay knows no trade then), then
    // WAIT_BUYER_PAY, TRADE_SUCCESS or TRADE_CLOSED.
    std::string status;
    bool close_asked = false;
  };

  AlipayStandIn(std::string app_id, std::string app_public_key_pem);
  ~AlipayStandIn();
  AlipayStandIn(const AlipayStandIn&) = delete;
  AlipayStandIn& operator=(const AlipayStandIn&) = delete;

  std::string url() const;  // the gateway address to configure
  const RsaKeyPair& alipay_keys() const { return alipay_keys_; }

  void set_mode(Mode mode);
  std::optional<Trade> trade(const std::string& out_trade_no) const;
  // The payer scans the code, then pays.
  void scan(const std::string& out_trade_no);
  void pay(const std::string& out_trade_no);

  // The form body of a signed trade notification for the trade as it stands; `changes`
  // replace or add fields before signing ("" removes one).
  std::string notification(const std::string& out_trade_no,
                           const std::map<std::string, std::string>& changes = {}) const;
  // The form body for arbitrary fields, signed with Alipay's key.
  std::string signed_form(std::map<std::string, std::string> fields) const;

  // Methods of the calls received, in order, and how many were refused as badly signed
  // or malformed.
  std::vector<std::string> methods() const;
  int refused() const { return refused_.load(); }

 private:
  void accept_loop();
  void serve(boost::asio::ip::tcp::socket socket);
  std::pair<unsigned, std::string> answer(const std::string& target, const std::string& body);
  std::string signed_answer(const std::string& member_name, const std::string& member_json,
                            bool foreign) const;

  std::string app_id_;
  std::string app_public_key_pem_;
  RsaKeyPair alipay_keys_;
  RsaKeyPair foreign_keys_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> refused_{0};
  mutable std::mutex mutex_;
  std::condition_variable mode_changed_;
  Mode mode_ = Mode::normal;
  std::map<std::string, Trade> trades_;
  std::vector<std::string> methods_;
  std::vector<std::thread> workers_;
  std::thread acceptor_thread_;
};

}  // namespace vessamo::test
