// Sends the capture's form with Node's own fetch and FormData to CAPTURE_URL.
const env = process.env;
const form = new FormData();
form.append('title', env.CAPTURE_TITLE);
form.append('note', env.CAPTURE_NOTE);
form.append('upload', new Blob([Buffer.from(env.CAPTURE_CONTENT_HEX, 'hex')], { type: 'text/plain' }), env.CAPTURE_FILE_NAME);
const answer = await fetch(env.CAPTURE_URL, { method: 'POST', body: form });
if (answer.status !== 200) throw new Error(`status ${answer.status}`);
