/** User and system CPU milliseconds used so far by `root` and the processes below it that still run. */
export function treeCpuMs(root: number): number;
