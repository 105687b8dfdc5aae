// Sends the capture's form with the npm package axios, given Node's own FormData, to CAPTURE_URL.
const axios = require('axios');
const env = process.env;
const form = new FormData();
form.append('title', env.CAPTURE_TITLE);
form.append('note', env.CAPTURE_NOTE);
form.append('upload', new Blob([Buffer.from(env.CAPTURE_CONTENT_HEX, 'hex')], { type: 'text/plain' }), env.CAPTURE_FILE_NAME);
axios.post(env.CAPTURE_URL, form).then((answer) => {
  if (answer.status !== 200) throw new Error(`status ${answer.status}`);
});
