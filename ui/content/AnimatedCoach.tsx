import { useEffect, useRef, useState } from "preact/hooks";
import "./coach.css";
import { coachBackgroundFramesPerSecond, coachFramesPerSecond } from "./coachKeyframes";
import { createCoachPlayer } from "./coachPlayer";

const ink = "#132a27";
const skin = "#f4b89c";

/**
 * The coach's class list: running state, low motion, off screen, then the
 * motion class. Off screen (nothing can be seen) every part holds still, so a
 * minimised window spends nothing on frames.
 */
export function coachClassName(motionId: string, running: boolean, lowMotion: boolean, painting = true): string {
  const classes = ["coach-card", running && !lowMotion ? "is-running" : "is-paused"];
  if (lowMotion) classes.push("is-low-motion");
  if (!painting) classes.push("is-offscreen");
  classes.push(motionId.replace(/_/g, "-"));
  return classes.join(" ");
}

export function coachCaption(running: boolean, lowMotion: boolean): string {
  if (lowMotion) return "低动画";
  return running ? "引导中" : "已暂停";
}

const prefersReducedMotion = () =>
  typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

/**
 * Whether this window has the keyboard focus. Visible behind another window's
 * work, the coach is watched less closely and draws fewer frames.
 */
function useWindowFocused(): boolean {
  const [focused, setFocused] = useState(() => typeof document === "undefined" || document.hasFocus());
  useEffect(() => {
    const update = () => setFocused(document.hasFocus());
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    return () => {
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
    };
  }, []);
  return focused;
}

/** The cartoon coach that demonstrates the current action. It has no state of its own. */
export function AnimatedCoach({
  motionId,
  running,
  lowMotion,
  painting = true,
}: {
  motionId: string;
  running: boolean;
  lowMotion: boolean;
  painting?: boolean;
}) {
  const figure = useRef<SVGSVGElement>(null);
  const player = useRef<ReturnType<typeof createCoachPlayer> | null>(null);
  useEffect(() => {
    player.current = createCoachPlayer(figure.current!);
    return () => player.current?.stop();
  }, []);
  // Moves only while the routine runs, motion is welcome and the window can be seen.
  const moving = running && !lowMotion && painting && !prefersReducedMotion();
  const motionClass = motionId.replace(/_/g, "-");
  const framesPerSecond = useWindowFocused() ? coachFramesPerSecond : coachBackgroundFramesPerSecond;
  useEffect(() => player.current?.update(motionClass, moving, framesPerSecond), [motionClass, moving, framesPerSecond]);
  return (
    <div class={coachClassName(motionId, running, lowMotion, painting)} aria-label="Animated coach">
      <svg ref={figure} class="coach" viewBox="0 0 220 280" width="220" height="280" role="img" aria-label="Animated cartoon coach">
        <defs>
          <linearGradient id="shirt" x1="0" y1="0" x2="1" y2="1">
            <stop offset="0%" stop-color="#1fb6a6" />
            <stop offset="100%" stop-color="#ff6b57" />
          </linearGradient>
        </defs>
        <ellipse class="shadow" cx="110" cy="252" rx="58" ry="10" fill="#242d2b29" />
        <g class="coach-body">
          <g class="leg left-leg" fill="none" stroke={ink} stroke-width="13" stroke-linecap="round">
            <path d="M94 168 C88 196 83 218 77 242" />
            <path d="M77 242 C68 244 62 244 56 241" />
          </g>
          <g class="leg right-leg" fill="none" stroke={ink} stroke-width="13" stroke-linecap="round">
            <path d="M126 168 C132 196 137 218 143 242" />
            <path d="M143 242 C152 244 158 244 164 241" />
          </g>
          <path
            class="torso"
            d="M78 88 C94 78 126 78 142 88 L134 166 C120 175 100 175 86 166 Z"
            fill="url(#shirt)"
            stroke={ink}
            stroke-width="5"
            stroke-linejoin="round"
          />
          <g class="arm left-arm">
            <path d="M82 100 C60 116 54 140 58 165" fill="none" stroke={ink} stroke-width="13" stroke-linecap="round" />
            <circle cx="58" cy="168" r="7" fill={skin} stroke={ink} stroke-width="4" />
          </g>
          <g class="arm right-arm">
            <path d="M138 100 C160 116 166 140 162 165" fill="none" stroke={ink} stroke-width="13" stroke-linecap="round" />
            <circle cx="162" cy="168" r="7" fill={skin} stroke={ink} stroke-width="4" />
          </g>
          <g class="head-group">
            <path class="neck" d="M101 75 L119 75 L122 95 L98 95 Z" fill={skin} stroke={ink} stroke-width="5" />
            <circle class="head" cx="110" cy="54" r="30" fill={skin} stroke={ink} stroke-width="5" />
            <path class="hair" d="M84 46 C92 18 132 18 138 50 C126 38 106 38 84 46 Z" fill="#263331" />
            <circle class="eye left-eye" cx="99" cy="55" r="3" fill={ink} />
            <circle class="eye right-eye" cx="121" cy="55" r="3" fill={ink} />
            <path class="smile" d="M100 68 C106 74 116 74 122 68" fill="none" stroke={ink} stroke-width="4" stroke-linecap="round" />
          </g>
        </g>
      </svg>
      <span class="coach-caption">{coachCaption(running, lowMotion)}</span>
    </div>
  );
}
