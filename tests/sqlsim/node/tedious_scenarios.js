// Runs one scenario against a TDS server with tedious and prints what it
// sees, for the simulator's tests: RPCs with typed parameters, transactions,
// Entra sign-in with a token credential, and routing.
//
// usage: node tedious_scenarios.js HOST PORT USER PASSWORD CAFILE SCENARIO
//   params       sp_executesql with a parameter of every type, then their typed
//                NULLs, then 201 parameters in one call
//   transaction  begin, a statement inside, commit; begin, roll back
//   entra        signs in with a token credential whose token is PASSWORD
//   plain        logs in (wherever routing leads) and runs SELECT where_am_i
'use strict';
const { Connection, Request, TYPES } = require('tedious');
const { connectionConfig } = require('./connect');

const [host, port, user, password, cafile, scenario] = process.argv.slice(2);

function text(value) {
  if (value === null || value === undefined) return 'NULL';
  if (Buffer.isBuffer(value)) return value.toString('base64');
  if (value instanceof Date) return value.toISOString();
  return String(value);
}

const authentication = scenario === 'entra'
  ? {
      type: 'token-credential',
      options: {
        credential: {
          getToken: async (scope) => {
            console.log(`token asked for ${scope}`);
            return { token: password, expiresOnTimestamp: Date.now() + 3600 * 1000 };
          },
        },
      },
    }
  : { type: 'default', options: { userName: user, password } };

const connection = new Connection(connectionConfig(host, port, cafile, authentication));

connection.on('error', (err) => console.log(`connection error: ${err.message}`));

// Runs a request and resolves when it is done, printing rows and errors.
function run(statement, parameters, rpc) {
  return new Promise((resolve) => {
    const request = new Request(statement, (err, rowCount) => {
      if (err) console.log(`error ${err.number !== undefined ? err.number : err.code}: ${err.message}`);
      else console.log(`done ${rowCount}`);
      resolve();
    });
    for (const [name, type, value, options] of parameters) request.addParameter(name, type, value, options);
    request.on('row', (columns) => console.log(JSON.stringify(columns.map((c) => text(c.value)))));
    if (rpc) connection.execSql(request);
    else connection.execSqlBatch(request);
  });
}

function transaction(action) {
  return new Promise((resolve) => {
    const done = (err) => {
      console.log(err ? `${action} error: ${err.message}` : `${action} done`);
      resolve();
    };
    if (action === 'begin') connection.beginTransaction(done);
    else if (action === 'commit') connection.commitTransaction(done);
    else connection.rollbackTransaction(done);
  });
}

const typed = [
  ['id', TYPES.Int, 42],
  ['total', TYPES.BigInt, '9007199254740993'],
  ['flag', TYPES.Bit, true],
  ['ratio', TYPES.Float, 0.25],
  ['amount', TYPES.Decimal, 1234.5678, { precision: 10, scale: 4 }],
  ['name', TYPES.NVarChar, 'Zoë ✓', { length: 40 }],
  ['notes', TYPES.NVarChar, 'x'.repeat(5000), { length: Infinity }],
  ['hash', TYPES.VarChar, '0x1F2E3D4C5B6A7988', { length: 18 }],
  ['started', TYPES.DateTime, new Date(Date.UTC(2026, 11, 1, 6, 0, 0, 3))],
  ['since', TYPES.DateTime2, new Date(Date.UTC(2026, 11, 1, 6, 0, 0, 123)), { scale: 7 }],
  ['from', TYPES.Date, new Date(Date.UTC(2026, 11, 1))],
  ['at', TYPES.DateTimeOffset, new Date(Date.UTC(2026, 11, 1, 4, 0, 0)), { scale: 3 }],
  ['uid', TYPES.UniqueIdentifier, '6F9619FF-8B86-D011-B42D-00C04FC964FF'],
  ['blob', TYPES.VarBinary, Buffer.from([0, 1, 2, 255]), { length: 16 }],
  ['image', TYPES.VarBinary, Buffer.alloc(9000, 7), { length: Infinity }],
];

async function main() {
  switch (scenario) {
    case 'params': {
      await run('SELECT typed_values', typed, true);
      await run('SELECT typed_nulls', typed.map(([name, type, , options]) => [name, type, null, options]), true);
      const many = [];
      for (let i = 0; i < 201; i++) many.push([`p${i}`, TYPES.Int, i]);
      await run('SELECT many_parameters', many, true);
      break;
    }
    case 'transaction':
      await transaction('begin');
      await run('UPDATE t SET x = 1', [['id', TYPES.Int, 7]], true);
      await transaction('commit');
      await transaction('begin');
      await run('UPDATE t SET x = 1', [], false);
      await transaction('rollback');
      await run('SELECT after', [], false);
      break;
    default:
      await run('SELECT where_am_i', [], false);
      break;
  }
  connection.close();
}

connection.on('connect', (err) => {
  if (err) {
    console.log(`login error: ${err.message}`);
    return;
  }
  console.log('logged in');
  main();
});
connection.connect();
