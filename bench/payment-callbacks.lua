-- wrk script: POSTs WeChat Pay callbacks, signed beforehand, from the file named by
-- CALLBACKS_FILE (one per line: timestamp, nonce, signature, serial and body, tab-separated),
-- each thread and connection taking them in turn.
local callbacks = {}
for line in io.lines(os.getenv("CALLBACKS_FILE")) do
  local timestamp, nonce, signature, serial, body = line:match("^([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t(.*)$")
  callbacks[#callbacks + 1] = wrk.format("POST", "/api/payment/notify/wechat", {
    ["Content-Type"] = "application/json",
    ["Wechatpay-Timestamp"] = timestamp,
    ["Wechatpay-Nonce"] = nonce,
    ["Wechatpay-Signature"] = signature,
    ["Wechatpay-Serial"] = serial,
  }, body)
end
local next_index = 0

function setup(thread)
  thread:set("offset", next_index)
  next_index = next_index + 1
end

local i = 0
function request()
  i = i + 1
  return callbacks[((i + (offset or 0) * 7919) % #callbacks) + 1]
end
