#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vessamo::decisions {

struct DecisionInput {
  std::string work_state;
  std::int64_t minutes_since_last_break = 0;
  std::int64_t minutes_since_stand = 0;
  std::int64_t snoozes_today = 0;
  std::int64_t completed_today = 0;
  std::string reminder_intensity = "standard";
  bool reminders_paused = false;
};

struct Decision {
  std::string interrupt_policy;
  std::optional<std::string> recommended_routine_id;
  std::string headline;
  std::string reason;
  std::string tone;
  std::int64_t next_stand_minutes = 0;
};

// The same rules as the interface's local decision, so that the service's answer only
// ever differs from it where the service knows more.
Decision decide(const DecisionInput& input);

}  // namespace vessamo::decisions
