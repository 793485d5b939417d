-- wrk script: POSTs Alipay trade notifications (form bodies), signed beforehand, from the
-- file named by NOTIFICATIONS_FILE (one body per line), each thread and connection taking
-- them in turn.
local notifications = {}
for body in io.lines(os.getenv("NOTIFICATIONS_FILE")) do
  notifications[#notifications + 1] = wrk.format("POST", "/api/payment/notify/alipay", {
    ["Content-Type"] = "application/x-www-form-urlencoded; charset=utf-8",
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
  return notifications[((i + (offset or 0) * 7919) % #notifications) + 1]
end
