// Sends the capture's form with the npm package form-data to CAPTURE_URL.
const FormData = require('form-data');
const env = process.env;
const form = new FormData();
form.append('title', env.CAPTURE_TITLE);
form.append('note', env.CAPTURE_NOTE);
form.append('upload', Buffer.from(env.CAPTURE_CONTENT_HEX, 'hex'), { filename: env.CAPTURE_FILE_NAME, contentType: 'text/plain' });
form.submit(env.CAPTURE_URL, (error, answer) => {
  if (error) throw error;
  if (answer.statusCode !== 200) throw new Error(`status ${answer.statusCode}`);
  answer.resume();
});
