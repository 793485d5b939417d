/*
 * Serves the sandbox payment page and handles its pay button. A request must first show the
 * order's token; a POST must also come from the page itself before the sandbox is told to pay. A
 * payment that succeeds, or had succeeded before, redirects to the return page. Otherwise the
 * order is read and rendered with its current status, with a message if payment was turned down
 * and a button only while it is pending. The HTML is joined from strings, so text values pass
 * through html_escape on their way into the body.
 */
#include "api/handlers/sandbox_page.hpp"

#include "api/http/target.hpp"
#include "payments/pricing.hpp"

namespace vessamo::api {
namespace {

// A status without a translation is returned unchanged, so the caller escapes the result like
// other outside text.
std::string status_text(const std::string& status) {
  if (status == "pending") return "待支付";
  if (status == "paid") return "已支付";
  if (status == "expired") return "已过期";
  if (status == "closed") return "已关闭";
  return status;
}

// 9900 -> "9,900", as the wallet shows points.
std::string grouped(std::int64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::size_t left = digits.size() - i;
    // A comma goes in wherever a multiple of three digits is left, except at the start or right
    // after a minus sign: 1234567 gives 1,234,567, and -123456 gives -123,456 rather than
    // -,123,456.
    if (i > 0 && left % 3 == 0 && digits[i - 1] != '-') out += ',';
    out += digits[i];
  }
  return out;
}

// `body` is inserted as HTML without escaping, so callers must escape the values they put in it.
StringResponse page(http::status status, const std::string& body) {
  StringResponse response{status, 11};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  // Only the inline style below is let through; a script or image added to the page would be
  // blocked until this policy allows it.
  response.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
  response.body() = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<meta name="robots" content="noindex">
<title>沙箱支付 - Vessamo</title>
<style>
body{margin:0;font-family:ui-sans-serif,system-ui,sans-serif;background:#f5f7f8;color:#15211f}
main{max-width:420px;margin:40px auto;padding:24px;background:#fff;border-radius:12px;border:1px solid #dfe7e5}
h1{font-size:1.3rem;margin:0 0 4px}
.note{color:#b45309;margin:0 0 16px}
dl{display:grid;grid-template-columns:auto 1fr;gap:6px 12px;margin:0 0 20px}
dt{color:#73817e}dd{margin:0;word-break:break-all}
button{width:100%;padding:12px;border:0;border-radius:8px;background:#1fb6a6;color:#fff;font-size:1rem;cursor:pointer}
.message{margin:0 0 16px}
</style></head><body><main>
)" + body + "</main></body></html>\n";
  // Sets the content length from the body, so it has to come after the body is complete.
  response.prepare_payload();
  return response;
}

// A pay press from the page itself, or from no page at all (a typed address, a tool). A
// browser names the page a form was posted from: another site's form is refused, even
// when that site learnt the page's address.
bool posted_from_own_page(const Request& request) {
  const std::string_view fetch_site = request["Sec-Fetch-Site"];
  // A sibling subdomain reports "same-site" and is refused too. Clients that don't send this
  // header are judged by Origin alone.
  if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") return false;
  const std::string_view origin = request[http::field::origin];
  if (origin.empty()) return true;
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return false;  // "null" and the like
  const std::string_view host = request[http::field::host];
  return !host.empty() && origin.substr(scheme_end + 3) == host;
}

}  // namespace

// Each input character is looked at once, so the ampersands of entities just written are not
// escaped again: a<b&c becomes a&lt;b&amp;c. Text that is already escaped would be escaped a
// second time.
std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

StringResponse sandbox_pay_page(Context& context, const Request& request,
                                const std::string& out_trade_no, const Query& query) {
  const auto token = query.find("k");
  const std::string given = token == query.end() ? std::string() : token->second;
  // Comes before everything else because sandbox_pay takes no token. A missing token counts as an
  // empty one, and the answer has the same text as for an order that isn't found below.
  if (!context.payments.sandbox_page_allowed(out_trade_no, given)) {
    return page(http::status::not_found, "<h1>沙箱支付</h1><p class=\"message\">未找到该沙箱订单。</p>");
  }
  std::string message;
  if (request.method() == http::verb::post && !posted_from_own_page(request)) {
    return page(http::status::forbidden,
                "<h1>沙箱支付</h1><p class=\"message\">请在本页点击支付，其他网站提交的付款已拒绝。</p>");
  }
  if (request.method() == http::verb::post) {
    switch (context.payments.sandbox_pay(out_trade_no)) {
      case payments::SandboxPayOutcome::paid:
      case payments::SandboxPayOutcome::already_paid: {
        // Back to the return page, with the number and the gateway's word, as gateways do.
        StringResponse redirect{http::status::see_other, 11};
        // After a 303 the browser fetches the return page with GET, so reloading that page does
        // not post the payment again. A second press on a paid order ends up here as well.
        redirect.set(http::field::location,
                     "/payment/success?out_trade_no=" + out_trade_no + "&trade_status=SUCCESS");
        redirect.set(http::field::cache_control, "no-store");
        redirect.prepare_payload();
        return redirect;
      }
      case payments::SandboxPayOutcome::expired:
        message = "订单已过期，沙箱不再收款。";
        break;
      case payments::SandboxPayOutcome::closed:
        message = "订单已关闭，沙箱不再收款。";
        break;
      case payments::SandboxPayOutcome::unknown_order:
      // No message for these two: the lookup below decides, and answers not found for a missing
      // order or another gateway.
      case payments::SandboxPayOutcome::not_sandbox:
        break;
    }
  } else if (request.method() != http::verb::get && request.method() != http::verb::head) {
    return page(http::status::method_not_allowed, "<p>请用 GET 打开此页。</p>");
  }
  // Read after the payment attempt, so the page shows the status as it stands after that attempt.
  const auto order = context.payments.sandbox_order(out_trade_no);
  if (!order || order->gateway != "sandbox") {
    return page(http::status::not_found, "<h1>沙箱支付</h1><p class=\"message\">未找到该沙箱订单。</p>");
  }
  std::string body = "<h1>Vessamo 沙箱支付</h1><p class=\"note\">沙箱环境：不会产生真实扣款。</p>";
  if (!message.empty()) body += "<p class=\"message\">" + html_escape(message) + "</p>";
  body += "<dl><dt>商户订单号</dt><dd>" + html_escape(order->out_trade_no) + "</dd>";
  body += "<dt>金额</dt><dd>¥" + html_escape(payments::yuan_text(order->amount_fen)) + "</dd>";
  body += "<dt>点数</dt><dd>" + grouped(order->points) + " points</dd>";
  body += "<dt>状态</dt><dd>" + html_escape(status_text(order->status)) + "</dd></dl>";
  if (order->status == "pending") {
    // The token goes back in the form's address because the POST passes through the same token
    // check as the GET.
    body += "<form method=\"post\" action=\"/sandbox/pay/" + html_escape(order->out_trade_no) +
            "?k=" + html_escape(given) + "\"><button type=\"submit\">支付</button></form>";
  }
  return page(http::status::ok, body);
}

}  // namespace vessamo::api
