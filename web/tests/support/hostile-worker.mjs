// Runs in a worker thread for hostile.test.mjs, so that a decoder that
// never returns can be stopped from outside: opens the file it is sent,
// takes frames up to a cap, surveys it, and tells how each ended.
import fs from 'node:fs';
import { parentPort } from 'node:worker_threads';
import { openFlic, surveyFlic, KineshowError } from '../../dist/index.mjs';

function outcome(error) {
  return {
    name: error && error.name,
    isKineshowError: error instanceof KineshowError,
    status: error && error.status,
    message: error && error.message ? error.message : String(error),
  };
}

parentPort.on('message', async ({ file, frameCap }) => {
  const bytes = fs.readFileSync(file);
  const result = { frames: 0, ended: null, openError: null, frameError: null, survey: null, surveyError: null };
  try {
    const flic = await openFlic(bytes);
    try {
      while (result.frames < frameCap && flic.next({ rgba: result.frames % 2 === 0 })) result.frames += 1;
      result.ended = flic.ended;
    } catch (error) {
      result.frameError = outcome(error);
    } finally {
      flic.close();
    }
  } catch (error) {
    result.openError = outcome(error);
  }
  try {
    const report = await surveyFlic(bytes, 'hostile.flc');
    result.survey = { frames: report.frames, error: report.error || null };
  } catch (error) {
    result.surveyError = outcome(error);
  }
  parentPort.postMessage(result);
});
