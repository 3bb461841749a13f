// Plays an agent with the reference MCP client: reads the server entry
// "dovel" that the desktop application wrote into the agent's configuration
// file, starts that command with that environment as the agent would, calls
// one tool and prints the text of its answer.
//   node agent.mjs <configuration file> <tool> <arguments as JSON>
// Exits 1 when the entry is missing or the tool answers with an error.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { readFileSync } from 'node:fs';

const [configFile, tool, argumentsText] = process.argv.slice(2);
const entry = JSON.parse(readFileSync(configFile, 'utf8')).mcpServers?.dovel;
if (!entry) {
  console.error(`no "dovel" server entry in ${configFile}`);
  process.exit(1);
}

// In a sanitized run the server reports where the run collects reports, with
// the run's suppressions, as every other program the tests start does.
const sanitizerOptions = Object.fromEntries(
  ['ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']
    .filter((name) => process.env[name] !== undefined)
    .map((name) => [name, process.env[name]]),
);
const transport = new StdioClientTransport({
  command: entry.command,
  args: entry.args ?? [],
  env: { PATH: process.env.PATH, ...sanitizerOptions, ...entry.env },
  stderr: 'inherit',
});
const client = new Client({ name: 'end-to-end-agent', version: '1.0.0' });
await client.connect(transport);
try {
  const result = await client.callTool({ name: tool, arguments: JSON.parse(argumentsText) });
  const text = result.content.map((part) => part.text).join('\n');
  if (result.isError) {
    console.error(text);
    process.exitCode = 1;
  } else {
    console.log(text);
  }
} finally {
  await client.close();
}
