import { describe, expect, it } from "vitest";
import { readReturnParameters, statusCaption } from "./paymentReturn";

describe("readReturnParameters", () => {
  it.each([
    ["?out_trade_no=vessamo_WX_1&merchant_order_no=vessamo_WX_2", "vessamo_WX_1"],
    ["?merchant_order_no=vessamo_ALI_2", "vessamo_ALI_2"],
    ["?out_trade_no=&merchant_order_no=vessamo_ALI_2", "vessamo_ALI_2"],
    ["?out_trade_no=&merchant_order_no=", null],
    ["", null],
  ])("%s -> %s", (search, orderNumber) => {
    expect(readReturnParameters(search).orderNumber).toBe(orderNumber);
  });

  it("reads the trade status as it comes, empty when absent", () => {
    expect(readReturnParameters("?trade_status=TRADE_SUCCESS").tradeStatus).toBe("TRADE_SUCCESS");
    expect(readReturnParameters("?trade_status=%3Cb%3Ex%3C%2Fb%3E").tradeStatus).toBe("<b>x</b>");
    expect(readReturnParameters("?out_trade_no=1").tradeStatus).toBe("");
  });
});

describe("statusCaption", () => {
  it.each([
    [{ status: "paid" }, false, "支付成功", "paid"],
    [{ status: "pending" }, false, "等待到账", "pending"],
    [{ status: "expired" }, false, "订单已过期", "expired"],
    [{ status: "closed" }, false, "订单已关闭", "closed"],
    [{ status: "refunded" }, false, "查询结果", "refunded"],
    [null, false, "查询结果", "unknown"],
    [null, true, "查询中", "unknown"],
  ])("%j (loading %s) -> %s / %s", (order, loading, caption, stateClass) => {
    expect(statusCaption(order, loading)).toEqual({ caption, stateClass });
  });
});
