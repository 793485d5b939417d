import type { PlayedAction } from "./actions";

export interface ActionText {
  title: string;
  instruction: string;
}

/** Chinese texts of the actions the routines play. */
export const actionTextsZh: Readonly<Record<string, ActionText>> = {
  eyes_look_away_001: { title: "远眺放松", instruction: "把视线从屏幕移开，看向远处。" },
  neck_chin_tuck_001: { title: "下巴回收", instruction: "下巴轻轻向后收，保持颈部拉长。" },
  shoulder_roll_001: { title: "肩部绕环", instruction: "双臂自然下垂，肩膀慢慢向后绕环。" },
  meeting_recovery_look_stand_breathe_001: { title: "会议后恢复", instruction: "站起来，做几次缓慢呼吸。" },
  shoulder_blade_squeeze_001: { title: "肩胛夹紧", instruction: "肩胛骨轻轻向中间靠拢。" },
  wrists_flexor_stretch_001: { title: "手腕屈肌拉伸", instruction: "伸直手臂，轻柔拉伸手腕内侧。" },
  wrists_extensor_stretch_001: { title: "手腕伸肌拉伸", instruction: "伸直手臂，轻柔拉伸手腕外侧。" },
  wrists_shake_out_001: { title: "手腕甩松", instruction: "轻轻甩动双手，放松前臂。" },
  whole_body_stand_reset_001: { title: "站立重置", instruction: "慢慢站起来，保持身体稳定。" },
  legs_calf_raise_001: { title: "提踵", instruction: "双脚站稳，脚跟慢慢抬起再放下。" },
  lower_back_standing_extension_001: { title: "站姿腰背伸展", instruction: "双手扶腰，身体轻轻向后伸展。" },
};

/** The Chinese pair when there is one, else the English title and first instruction. */
export function getActionText(action: PlayedAction): ActionText {
  return actionTextsZh[action.id] ?? { title: action.title, instruction: action.instructions[0] ?? "" };
}
