// Runs statements against a TDS server with tedious and prints what it reads,
// one JSON line per row, in a form the simulator's tests compare.
//
// usage: node tedious_client.js HOST PORT USER PASSWORD CAFILE STATEMENT...
// REQUEST_TIMEOUT_MS sets the request time-out (10 s); with CANCEL_AFTER_ROWS=N
// a request is cancelled at its N-th row and further rows are counted, not shown.
'use strict';
const { Connection, Request } = require('tedious');
const { connectionConfig } = require('./connect');

const [host, port, user, password, cafile, ...statements] = process.argv.slice(2);

function text(value) {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'boolean') return value ? '1' : '0';
  if (Buffer.isBuffer(value)) return value.toString('base64');
  if (value instanceof Date) return value.toISOString();
  return String(value);
}

const connection = new Connection(connectionConfig(host, port, cafile,
  { type: 'default', options: { userName: user, password } },
  Number(process.env.REQUEST_TIMEOUT_MS || 10000)));

// The number of a login error reaches only the errorMessage event.
let loginErrorNumber = '?';
connection.on('errorMessage', (token) => {
  loginErrorNumber = token.number;
});

connection.on('infoMessage', (token) => {
  console.log(`info ${token.number}: ${token.message}`);
});
connection.on('end', () => {
  console.log('connection closed');
});
connection.on('error', (err) => {
  console.log(`connection error: ${err.message}`);
});

const cancelAfterRows = Number(process.env.CANCEL_AFTER_ROWS || 0);

function run(index) {
  if (index >= statements.length) {
    connection.close();
    return;
  }
  const request = new Request(statements[index], (err, rowCount) => {
    if (err) {
      const number = err.number !== undefined ? err.number : err.code;
      console.log(`error ${number}: ${err.message}`);
    } else {
      console.log(`done ${rowCount}`);
    }
    run(index + 1);
  });
  request.on('columnMetadata', (columns) => {
    console.log('columns ' + JSON.stringify(columns.map((c) => c.colName)));
  });
  let rows = 0;
  request.on('row', (columns) => {
    rows += 1;
    if (rows === cancelAfterRows) request.cancel();
    if (cancelAfterRows === 0 || rows <= cancelAfterRows) {
      console.log(JSON.stringify(columns.map((c) => text(c.value))));
    }
  });
  connection.execSqlBatch(request);
}

connection.on('connect', (err) => {
  if (err) {
    console.log(`login error ${loginErrorNumber}: ${err.message}`);
    return;
  }
  console.log('logged in');
  run(0);
});
connection.connect();
