// Rows of a JSON table cut down to some members by the jsonFields build step.
declare module "*.json?fields=id,title,durationSeconds,instructions:1" {
  const rows: Record<string, unknown>[];
  export default rows;
}
declare module "*.json?fields=id,actionIds" {
  const rows: Record<string, unknown>[];
  export default rows;
}
