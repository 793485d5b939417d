// The dashboard's pictograms, imported one by one so that the bundle keeps only these.
export {
  Activity,
  Bell,
  CalendarClock,
  Check,
  ChevronRight,
  Coffee,
  CreditCard,
  Download,
  Footprints,
  Hand,
  HeartPulse,
  Moon,
  Pause,
  Play,
  RotateCcw,
  ShieldCheck,
  SkipForward,
  Sparkles,
  TimerReset,
  Trash2,
  UserCheck,
  Wallet,
} from "lucide-preact";
import { CalendarClock, Footprints, Hand, Sparkles } from "lucide-preact";
import type { RoutineIcon } from "../content/routines";

export const routineIcons: Record<RoutineIcon, typeof Sparkles> = {
  sparkles: Sparkles,
  "calendar-clock": CalendarClock,
  hand: Hand,
  footprints: Footprints,
};
