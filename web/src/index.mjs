// The package's ES module entry. kineshow.js is a classic script, so that a
// page opened from disk can load it too; importing it runs it once, and
// what it defines comes back from globalThis.kineshow.
import './kineshow.js';

const kineshow = globalThis.kineshow;
export const { openFlic, surveyFlic, screenFor, version, KineshowError, Flic, FlicPlayer } = kineshow;
export default kineshow;
