// What the script gives a page, as globalThis.kineshow; the ES module
// entry (index.mjs) hands on the same.
globalThis.kineshow = Object.freeze({
  openFlic,
  surveyFlic,
  screenFor,
  version,
  KineshowError,
  Flic,
  FlicPlayer,
});
